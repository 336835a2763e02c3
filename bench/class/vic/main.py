"""drives toward the box end"""
import sys

import quomc

robot = quomc.Robot(sys.argv[1])
robot.backward(1, 8)
robot.take_picture()
print("done")
