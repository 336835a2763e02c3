"""avoids obstacles"""
import sys

import quomc

robot = quomc.Robot(sys.argv[1])
for step in range(60):
    if any(robot.ir(samples=1)):
        robot.turn_left(0.6, 0.4)
    else:
        robot.forward(0.8, 0.2)
robot.stop()
