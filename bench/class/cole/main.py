"""drives far"""
import sys

import quomc

robot = quomc.Robot(sys.argv[1])
robot.backward(1, 9)
robot.take_picture()
print("done")
