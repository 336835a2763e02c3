"""python3 -m quomc: look at a robot from Python, as the quomc tool does from the shell.

    python3 -m quomc info DEVICE          the robot's name, forwardness, battery and board
    python3 -m quomc sensors DEVICE [-n]  every sensor, each the average of n readings
    python3 -m quomc sim [SIM OPTIONS]    start a virtual robot and print its device until Ctrl-C

DEVICE is a device path, a Bluetooth address or the board's serial number, as for
quomc.Robot(); "sim" in its place runs the command on a virtual robot of its own.
"""

from __future__ import annotations

import argparse
import contextlib
import sys
import time
from collections.abc import Iterator

from . import Error, Robot, __version__
from .sim import SimError, VirtualRobot


@contextlib.contextmanager
def _opened(where: str) -> Iterator[Robot]:
    with contextlib.ExitStack() as stack:
        if where == "sim":
            where = stack.enter_context(VirtualRobot())
        yield stack.enter_context(Robot(where))


def _info(arguments: argparse.Namespace) -> None:
    with _opened(arguments.device) as robot:
        print(f"name         {robot.name}")
        print(f"forwardness  {robot.forwardness}")
        print(f"battery      {robot.battery():.2f}")
        print(f"board        {robot.info().strip()}")


def _sensors(arguments: argparse.Namespace) -> None:
    with _opened(arguments.device) as robot:
        readings = robot.sensors(samples=arguments.samples)
    print(f"{'sensor':<12} {'left':>7} {'middle':>7} {'right':>7}")
    for name in ("light", "obstacle", "brightness"):
        left, middle, right = getattr(readings, name)
        print(f"{name:<12} {left:>7} {middle:>7} {right:>7}")
    for name, pair in (("infrared", readings.ir), ("line", readings.line)):
        print(f"{name:<12} {int(pair.left):>7} {'':>7} {int(pair.right):>7}")
    print(f"{'stalled':<12} {int(readings.stalled):>7}")
    print(f"{'battery':<12} {readings.battery:>7.2f}")


def _sim(arguments: argparse.Namespace) -> None:
    with VirtualRobot(world=arguments.world, robots=arguments.robots) as device:
        print(device, flush=True)
        try:
            while True:
                time.sleep(3600)
        except KeyboardInterrupt:
            pass


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="python3 -m quomc", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", action="version", version=f"quomc {__version__}")
    commands = parser.add_subparsers(dest="command", required=True)
    info = commands.add_parser("info", help="the robot's name, forwardness, battery and board")
    info.add_argument("device", help='a device path, an address, a serial number, or "sim"')
    info.set_defaults(run=_info)
    sensors = commands.add_parser("sensors", help="a table of every sensor")
    sensors.add_argument("device", help='a device path, an address, a serial number, or "sim"')
    sensors.add_argument("-n", "--samples", type=int, default=3, help="readings per sensor (3)")
    sensors.set_defaults(run=_sensors)
    sim = commands.add_parser("sim", help="start a virtual robot and print its device")
    sim.add_argument("--world", help="a world file, or a sample world's name")
    sim.add_argument("--robots", type=int, help="that many robots in the built-in arena")
    sim.set_defaults(run=_sim)
    return parser


def main(argv: list[str] | None = None) -> int:
    arguments = _parser().parse_args(argv)
    try:
        arguments.run(arguments)
    except (Error, SimError, ValueError) as error:
        print(f"python3 -m quomc: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
