"""Right, in Python: drives to the far end and stops."""
import sys

import quomc

robot = quomc.Robot(sys.argv[1])
robot.forward(1, 2.0)
print("python drove")
