# examples/python/sensors.py: reads the robot's senses once and says what it finds.
#
#   python3 sensors.py DEVICE
import sys

import quomc

CLOSE = 1000  # obstacle readings above this mean something is close

device = sys.argv[1] if len(sys.argv) > 1 else "/dev/rfcomm0"
with quomc.Robot(device) as robot:
    left, center, right = robot.light()  # each the average of 3 readings
    print(f"light: left {left}, center {center}, right {right}")
    left, middle, right = robot.obstacle()
    print(f"obstacle: left {left}, middle {middle}, right {right}")
    if right > CLOSE:
        print("something is close on the right")
    on_left, on_right = robot.line()
    print(f"line: left {on_left}, right {on_right}")
    print(f"battery: {robot.battery():.1f}")
