# examples/python/avoid.py: wander about, turning away from what the board's obstacle sensors
# see coming. Ctrl-C stops it at once.
#
#   python3 avoid.py DEVICE [SECONDS]
import sys
import time

import quomc

NEAR = 2400  # obstacle readings above this mean something is close

device = sys.argv[1] if len(sys.argv) > 1 else "/dev/rfcomm0"
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
turns = 0
with quomc.Robot(device) as robot:
    robot.forwardness = "vimbo-forward"  # the obstacle sensors look out of the board
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        left, middle, right = robot.obstacle(samples=2)
        if middle > NEAR or (left > NEAR and right > NEAR):
            (robot.turn_right if left > right else robot.turn_left)(0.4, 0.25)
        elif left > NEAR:
            robot.turn_right(0.4, 0.1)
        elif right > NEAR:
            robot.turn_left(0.4, 0.1)
        else:
            robot.forward(0.5, 0.1)
            continue
        turns += 1
    robot.stop()
print(f"wandered for {seconds:.0f} s and turned away {turns} times")
