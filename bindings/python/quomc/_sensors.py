"""Robot.sensors(): every reading at once, as the quomc tool's sensors table shows them."""

from __future__ import annotations

from dataclasses import dataclass
from typing import TYPE_CHECKING, NamedTuple

if TYPE_CHECKING:
    from ._quomc import Robot


class Three(NamedTuple):
    """Three readings, left to right; middle is another name for center."""

    left: int
    center: int
    right: int

    @property
    def middle(self) -> int:
        return self.center


class Two(NamedTuple):
    """Two readings, left and right."""

    left: bool
    right: bool


@dataclass(frozen=True)
class Sensors:
    """Every reading of the robot and its board, taken one after the other by Robot.sensors().

    light, obstacle and brightness are Three (.left, .center or .middle, .right; they unpack
    as tuples), ir and line are Two (.left, .right), stalled a bool and battery a float.
    """

    light: Three
    obstacle: Three
    brightness: Three
    ir: Two
    line: Two
    stalled: bool
    battery: float


def sensors(self: Robot, samples: int = 3) -> Sensors:
    """Every sensor at once, each the average of samples readings (3 by default), as a Sensors:
    robot.sensors().light.left, robot.sensors().obstacle.middle, robot.sensors().battery.
    samples below 2 give fixed infrared, line and stall readings."""
    return Sensors(
        light=Three(*self.light(samples=samples)),
        obstacle=Three(*self.obstacle(samples=samples)),
        brightness=Three(*self.brightness(samples=samples)),
        ir=Two(*self.ir(samples=samples)),
        line=Two(*self.line(samples=samples)),
        stalled=self.stalled(samples=samples),
        battery=self.battery(),
    )
