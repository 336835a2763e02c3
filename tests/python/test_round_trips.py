"""Every method of quomc.Robot against the virtual robot: what it returns, and what the robot
says it received (its command log), a row per method."""

from __future__ import annotations

import re
from collections.abc import Callable
from typing import Any

import pytest

import quomc


def set_then_get(attribute: str, value: str) -> Callable[[quomc.Robot], Any]:
    def call(robot: quomc.Robot) -> Any:
        setattr(robot, attribute, value)
        return getattr(robot, attribute)

    return call


class Picture:
    """Matches any quomc.Picture."""

    def __eq__(self, other: object) -> bool:
        return isinstance(other, quomc.Picture)


# name | call | what it returns | the last thing the robot logged (a regular expression)
ROWS = [
    ("beep", lambda r: r.beep(0.25, 440.4), None, r"beep for 250 ms at 440 Hz"),
    ("beep2", lambda r: r.beep2(0.1, 440, 659.6), None, r"two-tone beep for 100 ms at 440 Hz and 660 Hz"),
    ("name", lambda r: r.name, "Scribbler Sim", r"name characters 9-16"),
    ("name setter", set_then_get("name", "Quick Robo"), "Quick Robo", r"name characters 9-16"),
    ("forwardness", lambda r: r.forwardness, "scribbler-forward", r"forwardness is scribbler-forward"),
    ("forwardness setter", set_then_get("forwardness", "vimbo-forward"), "vimbo-forward",
     r"forwardness is vimbo-forward"),
    ("motors", lambda r: r.motors(0.5, -0.5), None, r"^motors: first wheel"),
    ("forward", lambda r: r.forward(0.5), None, r"^motors: first wheel 150"),
    ("forward timed", lambda r: r.forward(0.5, 0.05), None, r"^motors: first wheel 100"),
    ("backward", lambda r: r.backward(0.5), None, r"^motors: first wheel 50"),
    ("turn_left", lambda r: r.turn_left(0.5, 0.05), None, r"^motors: first wheel 100"),
    ("turn_right", lambda r: r.turn_right(0.5), None, r"^motors: first wheel 50"),
    ("stop", lambda r: r.stop(), None, r"^motors: first wheel 100"),
    ("hard_stop", lambda r: r.hard_stop(), None, r"^hard stop"),
    ("fast_forward", lambda r: r.fast_forward(0.05), None, r"forwardness set to scribbler-forward"),
    ("light", lambda r: r.light(), (272, 218, 260), r"^light sensors: left 272, centre 218, right 260"),
    ("light left", lambda r: r.light("left"), 272, r"left light"),
    ("light middle", lambda r: r.light("middle", samples=1), 218, r"centre light"),
    ("ir", lambda r: r.ir(), (False, False), r"^infrared: left 0, right 0"),
    ("ir right", lambda r: r.ir("right"), False, r"right infrared"),
    ("line", lambda r: r.line(), (True, True), r"^line: left 1, right 1"),
    ("stalled", lambda r: r.stalled(), False, r"^stall"),
    ("obstacle", lambda r: r.obstacle(), (1574, 0, 0), r"right obstacle"),
    ("obstacle left", lambda r: r.obstacle("left"), 1574, r"left obstacle"),
    ("brightness", lambda r: r.brightness(), (0x2606, 0, 0), r"right obstacle"),
    ("brightness center", lambda r: r.brightness("center"), 0, r"middle obstacle"),
    ("battery", lambda r: round(r.battery(), 2), 733.98, r"^battery raw 154"),
    ("info", lambda r: len(r.info()), 60, r"^board information"),
    ("set_led_front", lambda r: r.set_led_front(True), None, r"^front LED on"),
    ("set_led_back", lambda r: r.set_led_back(0.5), None, r"^back LED level"),
    ("set_ir_power", lambda r: r.set_ir_power(128), None, r"^infrared power 128"),
    ("take_picture", lambda r: r.take_picture(), Picture(), r"^camera picture"),
]


@pytest.mark.parametrize(("call", "result", "logged"), [row[1:] for row in ROWS],
                         ids=[row[0] for row in ROWS])
def test_round_trip(logged_robot, call, result, logged) -> None:
    robot, sim = logged_robot
    assert call(robot) == result
    meanings = sim.meanings(at_least=1)
    assert meanings and re.search(logged, meanings[-1]), meanings


def test_greet_plays_the_greeting(start_sim) -> None:
    sim = start_sim()
    with quomc.Robot(sim.device, greet=True):
        pass
    meanings = sim.meanings(at_least=8)
    assert [m for m in meanings if m.startswith("beep")] == [
        f"beep for 30 ms at {hz} Hz" for hz in (784, 880, 698, 349, 523)
    ]
    assert meanings[-1] == "forwardness set to scribbler-forward"


def test_without_greet_nothing_is_sent(start_sim) -> None:
    sim = start_sim()
    with quomc.Robot(sim.device) as robot:
        assert not robot.closed
    assert robot.closed
    assert sim.meanings() == []


def test_close_twice_and_calls_after_it(logged_robot) -> None:
    robot, _ = logged_robot
    robot.close()
    robot.close()
    with pytest.raises(quomc.NoLinkError, match="close"):
        robot.beep(0.1, 440)
