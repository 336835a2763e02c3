# examples/python/hello.py: the first program. It beeps and prints the robot's name.
#
#   python3 hello.py DEVICE
import sys

import quomc

# a device path, a Bluetooth address or the board's serial number
device = sys.argv[1] if len(sys.argv) > 1 else "/dev/rfcomm0"
with quomc.Robot(device) as robot:
    robot.beep(0.5, 880)  # half a second at 880 Hz
    print(f"My robot is {robot.name}")
