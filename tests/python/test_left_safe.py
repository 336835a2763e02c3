"""A robot left with its motors running is stopped however its Robot ends: the end of a with
block through an exception or Ctrl-C, close(), the garbage collector and the interpreter's end.
A robot that never moved gets nothing."""

from __future__ import annotations

import gc
import subprocess
import sys
import textwrap
import time

import pytest

import quomc
from conftest import signal_after

STOPPED = "motors: first wheel 100 (speed 0.00), second wheel 100 (speed 0.00)"


def drive_and_raise(device: str) -> None:
    with quomc.Robot(device) as robot:
        robot.forward(1.0)
        raise RuntimeError("the student's mistake")


def drive_until_ctrl_c(device: str) -> None:
    with signal_after(0.2), quomc.Robot(device) as robot:
        robot.motors(0.5, 0.5)
        time.sleep(30)


def drive_and_drop(device: str) -> None:
    robot = quomc.Robot(device)
    robot.turn_left(0.5)
    del robot
    gc.collect()


@pytest.mark.parametrize(("ending", "raised"), [
    (drive_and_raise, RuntimeError), (drive_until_ctrl_c, KeyboardInterrupt), (drive_and_drop, None),
], ids=["exception", "ctrl-c", "garbage"])
def test_a_moving_robot_is_stopped(start_sim, ending, raised) -> None:
    sim = start_sim()
    if raised is None:
        ending(sim.device)
    else:
        with pytest.raises(raised):
            ending(sim.device)
    meanings = sim.meanings(at_least=2)
    assert len(meanings) == 2 and meanings[-1] == STOPPED, meanings


def test_the_interpreters_end_stops_it(start_sim) -> None:
    sim = start_sim()
    program = textwrap.dedent("""\
        import sys, quomc
        robots = [quomc.Robot(sys.argv[1])]
        robots[0].forward(0.8)
        robots.append(robots)  # a cycle the garbage collector may never free
        raise SystemExit(3)
        """)
    result = subprocess.run([sys.executable, "-c", program, sim.device], capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 3, result.stderr
    assert sim.meanings(at_least=2)[-1] == STOPPED


# what stops it | the commands sent in all
@pytest.mark.parametrize(("last", "commands"), [
    (lambda robot: robot.stop(), 2), (lambda robot: robot.backward(0.5, 0.01), 3),
    (lambda robot: robot.motors(0, 0), 2),
    (lambda robot: (robot.hard_stop(), robot.light(samples=1)), 3),
], ids=["stop", "timed", "motors", "then-a-sensor"])
def test_a_stopped_robot_gets_nothing_more(start_sim, last, commands) -> None:
    sim = start_sim()
    with quomc.Robot(sim.device) as robot:
        robot.forward(0.5)
        last(robot)
    time.sleep(0.2)
    assert len(sim.meanings()) == commands


def test_a_robot_that_falls_silent_does_not_hold_up_the_end(peer) -> None:
    # It answers the first command and then nothing, and the robot waits forever for answers.
    answers = iter([True])
    robot = peer(lambda packet: packet + bytes(11) if next(answers, False) else None, timeout=0)
    robot.forward(0.5)
    started = time.monotonic()
    robot.close()
    assert time.monotonic() - started < 30
