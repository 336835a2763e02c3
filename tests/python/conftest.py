"""What the tests of the Python package share: virtual robots with their command logs, scripted
peers on a socket pair, and signals sent from a timer. The package's own fixtures (robot,
virtual_robot) come from its pytest plugin."""

from __future__ import annotations

import json
import os
import signal
import socket
import threading
import time
from collections.abc import Callable, Iterator
from contextlib import ExitStack, contextmanager
from pathlib import Path

import pytest

import quomc
from quomc.sim import VirtualRobot

SOURCE_DIR = Path(os.environ.get("QUOMC_SOURCE_DIR", Path(__file__).resolve().parents[2]))
WAIT_SECONDS = 10.0


class LoggedRobot:
    """A virtual robot with its command log: what it received, in the robot's words."""

    def __init__(self, sim: VirtualRobot, log: Path) -> None:
        self.device = sim.device
        self.pid = sim.pid
        self.log = log

    def meanings(self, at_least: int = 0) -> list[str]:
        """The meaning of every command logged so far; waits until there are at_least."""
        give_up = time.monotonic() + WAIT_SECONDS
        while True:
            lines = self.log.read_text().splitlines() if self.log.exists() else []
            meanings = [entry["meaning"] for entry in map(json.loads, lines) if "meaning" in entry]
            if len(meanings) >= at_least or time.monotonic() > give_up:
                return meanings
            time.sleep(0.005)


@pytest.fixture
def start_sim(tmp_path: Path) -> Iterator[Callable[..., LoggedRobot]]:
    """Starts virtual robots (quomc.sim.VirtualRobot's arguments) that end with the test."""
    with ExitStack() as stack:
        count = 0

        def start(**options: object) -> LoggedRobot:
            nonlocal count
            count += 1
            log = tmp_path / f"robot-{count}.jsonl"
            sim = VirtualRobot(log=log, **options)  # type: ignore[arg-type]
            stack.enter_context(sim)
            return LoggedRobot(sim, log)

        yield start


@pytest.fixture
def logged_robot(start_sim: Callable[..., LoggedRobot]) -> Iterator[tuple[quomc.Robot, LoggedRobot]]:
    """A Robot on a fresh virtual robot (--fast), and that robot's log."""
    sim = start_sim()
    with quomc.Robot(sim.device) as robot:
        yield robot, sim


@pytest.fixture
def peer() -> Iterator[Callable[..., quomc.Robot]]:
    """Makes a Robot on one end of a socket pair whose other end answers as answer(packet)
    says: it reads each packet of the given size and writes back what answer returns (bytes,
    or None for silence), spread over drip seconds a byte."""
    with ExitStack() as stack:

        def make(answer: Callable[[bytes], bytes | None], packet: int = 9, drip: float = 0.0,
                 timeout: float | None = None) -> quomc.Robot:
            ours, theirs = socket.socketpair()
            stack.callback(theirs.close)
            thread = threading.Thread(target=_serve, args=(theirs, answer, packet, drip), daemon=True)
            thread.start()
            robot = quomc.Robot.from_fd(ours.detach(), timeout=timeout)
            stack.callback(robot.close)
            return robot

        yield make


def _serve(end: socket.socket, answer: Callable[[bytes], bytes | None], packet: int,
           drip: float) -> None:
    try:
        while True:
            received = b""
            while len(received) < packet:
                chunk = end.recv(packet - len(received))
                if not chunk:
                    return
                received += chunk
            reply = answer(received)
            if reply is None:
                continue
            if not drip:
                end.sendall(reply)
                continue
            for byte in reply:
                end.sendall(bytes([byte]))
                time.sleep(drip)
    except OSError:
        return


@contextmanager
def signal_after(seconds: float, number: int = signal.SIGINT) -> Iterator[list[float]]:
    """Sends the signal to the main thread after seconds, from a timer; the list gets the
    monotonic time at which it was sent."""
    sent: list[float] = []
    main = threading.main_thread().ident
    assert main is not None

    def send() -> None:
        sent.append(time.monotonic())
        signal.pthread_kill(main, number)

    timer = threading.Timer(seconds, send)
    timer.start()
    try:
        yield sent
    finally:
        timer.cancel()
        timer.join()
