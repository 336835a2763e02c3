"""Which wheel is which: motors(left=..., right=...) with the left wheel alone turns the robot
clockwise, seen from above, in either forwardness, as the headings of the robot's log show."""

from __future__ import annotations

import json
import math
import time
from collections.abc import Callable
from pathlib import Path

import pytest

import quomc
from conftest import LoggedRobot

TURNED = 10.0  # degrees: well past any noise, well before a half turn
WAIT_SECONDS = 30.0


def turned_since_motors(log: Path) -> float | None:
    """How far the heading changed (degrees, counter-clockwise) from the motor command on."""
    headings: list[float] = []
    for line in log.read_text().splitlines():
        try:
            entry = json.loads(line)
        except json.JSONDecodeError:
            continue  # a line being written
        if "meaning" not in entry:
            continue
        if not headings and not entry["meaning"].startswith("motors"):
            continue
        headings.append(entry["pose"]["heading"])
    if not headings:
        return None
    return math.remainder(headings[-1] - headings[0], 360.0)


@pytest.mark.parametrize("forwardness", ["scribbler-forward", "vimbo-forward"])
def test_the_left_wheel_alone_turns_clockwise(start_sim: Callable[..., LoggedRobot],
                                              forwardness: str) -> None:
    sim = start_sim()
    with quomc.Robot(sim.device) as robot:
        robot.forwardness = forwardness
        robot.motors(left=0.5, right=0.0)
        give_up = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < give_up:
            robot.stalled(1)  # logs the pose
            turned = turned_since_motors(sim.log)
            if turned is not None and abs(turned) > TURNED:
                break
        robot.stop()
    turned = turned_since_motors(sim.log)
    assert turned is not None, "no motor command in the log"
    assert turned < -TURNED, "the heading grew: it turned counter-clockwise"
