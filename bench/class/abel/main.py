"""turns, then drives"""
import sys

import quomc

robot = quomc.Robot(sys.argv[1])
robot.turn_right(0.8, 2)
robot.forward(1, 6)
print("done")
