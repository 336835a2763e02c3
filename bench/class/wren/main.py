"""drives and turns"""
import sys

import quomc

robot = quomc.Robot(sys.argv[1])
robot.forward(1, 5)
robot.turn_left(0.6, 1.5)
robot.forward(1, 5)
print("done")
