"""drives slowly"""
import sys

import quomc

robot = quomc.Robot(sys.argv[1])
robot.backward(0.6, 6)
print("done")
