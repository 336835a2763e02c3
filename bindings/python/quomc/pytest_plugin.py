"""The pytest fixtures of quomc, registered by the package's entry point (pytest11):

    def test_it_sees_the_box(robot):       # a quomc.Robot on a fresh virtual robot
        assert max(robot.obstacle()) > 0

virtual_robot gives the device path of a fresh quomc-sim (with --fast) instead.
"""

from __future__ import annotations

from collections.abc import Iterator

import pytest

from . import Robot
from .sim import VirtualRobot


@pytest.fixture
def virtual_robot() -> Iterator[str]:
    """The device path of a virtual robot (quomc-sim --fast) that lasts for the test."""
    with VirtualRobot() as device:
        yield device


@pytest.fixture
def robot(virtual_robot: str) -> Iterator[Robot]:
    """A quomc.Robot connected to a virtual robot that lasts for the test."""
    with Robot(virtual_robot) as connected:
        yield connected
