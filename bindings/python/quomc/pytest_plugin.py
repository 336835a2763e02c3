"""The pytest fixtures of quomc, registered by the package's entry point (pytest11):

    def test_it_sees_the_box(robot):       # a quomc.Robot on a fresh virtual robot
        assert max(robot.obstacle()) > 0

    @pytest.mark.virtual_robot(world="maze", noise=True)
    def test_in_the_maze(robot, virtual_sim):
        robot.forward(0.5, 1.0)
        assert virtual_sim.pose().x > 0.3

virtual_robot gives the device path of a fresh quomc-sim (with --fast) instead, and
virtual_sim the quomc.sim.VirtualRobot itself (its devices, poses and report). The marker
virtual_robot takes VirtualRobot's options; so does a parameter of the fixture
(@pytest.mark.parametrize("virtual_robot", ["maze", {"robots": 2}], indirect=True)): a text
is a world, a dict the options.
"""

from __future__ import annotations

from collections.abc import Iterator
from typing import Any

import pytest

from . import Robot
from .sim import VirtualRobot

_FIXTURES = ("virtual_sim", "virtual_robot", "robot")


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line(
        "markers", "virtual_robot(**options): the options of quomc.sim.VirtualRobot for the "
        "test's virtual robot, for example world=\"maze\", noise=True, seed=3, robots=2")


def _options(request: pytest.FixtureRequest) -> dict[str, Any]:
    options: dict[str, Any] = {}
    for marker in reversed(list(request.node.iter_markers("virtual_robot"))):
        options.update(marker.kwargs)
    parameters = getattr(getattr(request.node, "callspec", None), "params", {})
    for fixture in _FIXTURES:
        if fixture in parameters:
            given = parameters[fixture]
            options.update(given if isinstance(given, dict) else {"world": given})
    return options


@pytest.fixture
def virtual_sim(request: pytest.FixtureRequest) -> Iterator[VirtualRobot]:
    """The quomc.sim.VirtualRobot (quomc-sim --fast) that lasts for the test, with the options of
    the test's virtual_robot marker or parameter."""
    sim = VirtualRobot(**_options(request))
    with sim:
        yield sim


@pytest.fixture
def virtual_robot(virtual_sim: VirtualRobot) -> str:
    """The device path of a virtual robot (quomc-sim --fast) that lasts for the test."""
    return virtual_sim.device


@pytest.fixture
def robot(virtual_robot: str) -> Iterator[Robot]:
    """A quomc.Robot connected to a virtual robot that lasts for the test."""
    with Robot(virtual_robot) as connected:
        yield connected
