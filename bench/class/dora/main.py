"""spins, then drives"""
import sys

import quomc

robot = quomc.Robot(sys.argv[1])
robot.turn_left(1, 3)
robot.backward(1, 4)
print("done")
