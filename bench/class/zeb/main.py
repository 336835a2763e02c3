"""fails with an exception after driving"""
import sys

import quomc

robot = quomc.Robot(sys.argv[1])
robot.backward(1, 2)
raise RuntimeError("forgot what to do next")
