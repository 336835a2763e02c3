# examples/python/picture.py: takes a picture, saves it, and finds its brightest column.
#
#   python3 picture.py DEVICE [FILE.jpg]
import sys

import numpy

import quomc

device = sys.argv[1] if len(sys.argv) > 1 else "/dev/rfcomm0"
path = sys.argv[2] if len(sys.argv) > 2 else "picture.jpg"
with quomc.Robot(device) as robot:
    picture = robot.take_picture()
picture.save(path)
print(f"saved {path} ({picture.width} x {picture.height})")

pixels = numpy.asarray(picture)  # 192 rows x 256 columns x (red, green, blue)
brightness = pixels.sum(axis=(0, 2))  # one number per column
print(f"the brightest column is {int(numpy.argmax(brightness))} of {picture.width}")
