"""Ctrl-C (SIGINT) during any wait raises KeyboardInterrupt within 100 ms, measured from the
moment the signal is sent; the robot then says on its next call that it is out of step."""

from __future__ import annotations

import os
import signal
import socket
import subprocess
import sys
import time

import pytest

import quomc
from conftest import SOURCE_DIR, signal_after

# What the issue asks, from the signal to the exception.
PROMPT_SECONDS = 0.1


def interrupted_in(call) -> float:
    """Seconds from SIGINT, sent 0.3 s into call(), to its KeyboardInterrupt."""
    with signal_after(0.3) as sent:
        with pytest.raises(KeyboardInterrupt):
            call()
        caught = time.monotonic()
    assert sent, "the call ended before the signal came"
    return caught - sent[0]


def test_a_long_beep(start_sim) -> None:
    sim = start_sim(fast=False)
    with quomc.Robot(sim.device) as robot:
        assert interrupted_in(lambda: robot.beep(10, 440)) < PROMPT_SECONDS
        with pytest.raises(quomc.Error) as out_of_step:
            robot.name  # noqa: B018
        assert out_of_step.value.message


def test_a_stuck_read() -> None:
    # A peer that never answers; without the interruptible setting the read would go on for the
    # whole timeout.
    ours, theirs = socket.socketpair()
    with quomc.Robot.from_fd(ours.detach(), timeout=20) as robot:
        assert interrupted_in(lambda: robot.light()) < PROMPT_SECONDS
    theirs.close()


def test_saving_into_a_pipe_that_nobody_reads(tmp_path) -> None:
    pipe = tmp_path / "pipe"
    os.mkfifo(pipe)
    assert interrupted_in(lambda: quomc.Picture().save(pipe)) < PROMPT_SECONDS


def test_a_timed_motion_stops_the_robot_and_stays_usable(start_sim) -> None:
    sim = start_sim()
    with quomc.Robot(sim.device) as robot:
        assert interrupted_in(lambda: robot.forward(0.5, 10)) < PROMPT_SECONDS
        assert sim.meanings(at_least=2)[-1].startswith("motors: first wheel 100")
        assert robot.name == "Scribbler Sim"


def test_a_signal_whose_handler_returns_raises_interruption(start_sim) -> None:
    previous = signal.signal(signal.SIGUSR1, lambda number, frame: None)
    try:
        sim = start_sim(fast=False)
        with quomc.Robot(sim.device) as robot:
            with signal_after(0.3, signal.SIGUSR1):
                with pytest.raises(quomc.InterruptionError):
                    robot.beep(10, 440)
    finally:
        signal.signal(signal.SIGUSR1, previous)


def test_ctrl_c_ends_the_avoider_with_keyboard_interrupt(start_sim) -> None:
    sim = start_sim()
    avoider = subprocess.Popen(
        [sys.executable, str(SOURCE_DIR / "examples" / "python" / "avoid.py"), sim.device, "60"],
        stderr=subprocess.PIPE, text=True)
    assert sim.meanings(at_least=3), "the avoider did not start"  # it drives by then
    avoider.send_signal(signal.SIGINT)
    _, errors = avoider.communicate(timeout=30)
    assert avoider.returncode == -signal.SIGINT, errors
    assert errors.rstrip().endswith("KeyboardInterrupt"), errors
