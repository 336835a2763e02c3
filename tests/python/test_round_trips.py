"""Every method of quomc.Robot against the virtual robot: what it returns, and what the robot
says it received (its command log), a row per method."""

from __future__ import annotations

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


STOP = "motors: first wheel 100 (speed 0.00), second wheel 100 (speed 0.00)"
AHEAD = "motors: first wheel 150 (speed 0.50), second wheel 150 (speed 0.50)"
NAME = ['name characters 1-8 of "Scribbler Sim"', 'name characters 9-16 of "Scribbler Sim"']
INFO = "Board:Vimbo (virtual),Firmware:quomc-sim 1.0,Serial:0B81"
OBSTACLES = (["left obstacle 1574 (as brightness 9734)"] * 3 + ["middle obstacle 0 (as brightness 0)"] * 3
             + ["right obstacle 0 (as brightness 0)"] * 3)

# name | call | what it returns | what the robot logged, command by command
ROWS = [
    ("beep", lambda r: r.beep(0.25, 440.4), None, ["beep for 250 ms at 440 Hz"]),
    ("beep2", lambda r: r.beep2(0.1, 440, 659.6), None, ["two-tone beep for 100 ms at 440 Hz and 660 Hz"]),
    ("name", lambda r: r.name, "Scribbler Sim", NAME),
    ("name setter", set_then_get("name", "Quick Robo"), "Quick Robo",
     ['name characters 1-8 set; the name is now "Quick Ror Sim"',
      'name characters 9-16 set; the name is now "Quick Robo"',
      'name characters 1-8 of "Quick Robo"', 'name characters 9-16 of "Quick Robo"']),
    ("forwardness", lambda r: r.forwardness, "scribbler-forward", ["forwardness is scribbler-forward"]),
    ("forwardness setter", set_then_get("forwardness", "Vimbo-Forward"), "vimbo-forward",
     ["forwardness set to vimbo-forward", "forwardness is vimbo-forward"]),
    ("motors", lambda r: r.motors(0.5, -0.5), None,
     ["motors: first wheel 50 (speed -0.50), second wheel 150 (speed 0.50)"]),
    ("motors by keyword", lambda r: r.motors(right=0.5, left=-0.5), None,
     ["motors: first wheel 150 (speed 0.50), second wheel 50 (speed -0.50)"]),
    ("forward", lambda r: r.forward(0.5), None, [AHEAD]),
    ("forward timed", lambda r: r.forward(0.5, 0.05), None, [AHEAD, STOP]),
    ("backward", lambda r: r.backward(0.5), None,
     ["motors: first wheel 50 (speed -0.50), second wheel 50 (speed -0.50)"]),
    ("turn_left timed", lambda r: r.turn_left(0.5, 0.05), None,
     ["motors: first wheel 150 (speed 0.50), second wheel 50 (speed -0.50)", STOP]),
    ("turn_right", lambda r: r.turn_right(0.5), None,
     ["motors: first wheel 50 (speed -0.50), second wheel 150 (speed 0.50)"]),
    ("stop", lambda r: r.stop(), None, [STOP]),
    ("hard_stop", lambda r: r.hard_stop(), None, ["hard stop"]),
    ("fast_forward timed", lambda r: r.fast_forward(0.05), None,
     ["forwardness is scribbler-forward",
      "motors: first wheel 255 (beyond full forward), second wheel 255 (beyond full forward)",
      STOP, "forwardness set to scribbler-forward"]),
    ("light", lambda r: r.light(), (272, 218, 260), ["light sensors: left 272, centre 218, right 260"] * 3),
    ("light left", lambda r: r.light("left"), 272, ["left light 272"] * 3),
    ("light middle, 1 sample", lambda r: r.light("middle", samples=1), 218, ["centre light 218"]),
    ("ir", lambda r: r.ir(), (False, False), ["infrared: left 0, right 0"] * 3),
    ("ir right", lambda r: r.ir("right"), False, ["right infrared 0"] * 3),
    ("line", lambda r: r.line(), (True, True), ["line: left 1, right 1"] * 3),
    ("stalled", lambda r: r.stalled(), False, ["stall 1"] * 3),
    ("obstacle", lambda r: r.obstacle(), (1574, 0, 0), OBSTACLES),
    ("obstacle left", lambda r: r.obstacle("left"), 1574, OBSTACLES[:3]),
    ("brightness", lambda r: r.brightness(), (9734, 0, 0), OBSTACLES),
    ("brightness center", lambda r: r.brightness("center", samples=2), 0, OBSTACLES[3:5]),
    ("battery", lambda r: round(r.battery(), 3), 733.987, ["battery raw 154"]),
    ("info", lambda r: r.info(), INFO, [f'board information "{INFO}"']),
    ("set_led_front", lambda r: r.set_led_front(True), None, ["front LED on"]),
    ("set_led_back", lambda r: r.set_led_back(0.5), None, ["back LED level 197"]),
    ("set_ir_power", lambda r: r.set_ir_power(128), None, ["infrared power 128"]),
    ("take_picture", lambda r: r.take_picture(), Picture(), ["camera picture of what the board faces"]),
]


@pytest.mark.parametrize(("call", "result", "logged"), [row[1:] for row in ROWS],
                         ids=[row[0] for row in ROWS])
def test_round_trip(logged_robot, call, result, logged) -> None:
    robot, sim = logged_robot
    assert call(robot) == result
    assert sim.meanings(at_least=len(logged)) == logged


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
