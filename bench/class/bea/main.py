"""back and forth"""
import sys

import quomc

robot = quomc.Robot(sys.argv[1])
robot.forward(1, 1)
robot.backward(1, 1)
robot.forward(1, 1)
robot.backward(1, 1)
print("done")
