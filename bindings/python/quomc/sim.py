"""The virtual robot quomc-sim, for tests and for trying programs without a robot.

    with quomc.sim.VirtualRobot() as device:
        with quomc.Robot(device) as robot:
            print(robot.name)   # Scribbler Sim
"""

from __future__ import annotations

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
from types import TracebackType

from . import _location

__all__ = ["SimError", "SimNotFoundError", "VirtualRobot", "sim_path"]

_START_SECONDS = 10.0
_STOP_SECONDS = 10.0


class SimError(Exception):
    """quomc-sim could not start; str(error) is its own message."""


class SimNotFoundError(SimError, FileNotFoundError):
    """quomc-sim is not installed."""


def sim_path() -> str:
    """The quomc-sim to run: $QUOMC_SIM, the one installed with this package, or the first on
    PATH. Raises SimNotFoundError when there is none."""
    chosen = os.environ.get("QUOMC_SIM")
    if chosen:
        return chosen
    if os.access(_location.SIM, os.X_OK):
        return _location.SIM
    found = shutil.which("quomc-sim")
    if found:
        return found
    raise SimNotFoundError(
        "quomc-sim is not installed: the virtual robot comes with the package quomc-tools "
        "(sudo apt install quomc-tools), or set QUOMC_SIM to its path"
    )


class VirtualRobot:
    """Runs quomc-sim for as long as the with block lasts; the block gets its device path.

    world is a world file (the built-in arena without it); fast=True answers beeps at once
    instead of after the tone; trace is a PNG file for the top-down picture of the run,
    written when the robot ends; baud sends the answers as slowly as a serial line of that
    many baud; log is a file for the robot's command log (one JSON line per command).
    """

    def __init__(
        self,
        world: str | os.PathLike[str] | None = None,
        fast: bool = True,
        trace: str | os.PathLike[str] | None = None,
        *,
        baud: int | None = None,
        log: str | os.PathLike[str] | None = None,
    ) -> None:
        self.arguments = [sim_path()]
        if fast:
            self.arguments.append("--fast")
        for option, value in (("--world", world), ("--trace", trace), ("--log", log)):
            if value is not None:
                self.arguments += [option, os.fspath(value)]
        if baud is not None:
            self.arguments += ["--baud", str(baud)]
        self.device = ""
        self._process: subprocess.Popen[bytes] | None = None

    def start(self) -> str:
        """Starts the robot and returns its device path. Raises SimError with the robot's own
        message when it cannot start (a world file it refuses, for example)."""
        with tempfile.TemporaryFile() as errors:
            self._process = subprocess.Popen(
                self.arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=errors
            )
            line = self._first_line()
            if not line:
                self._process.kill()
                status = self._process.wait()
                errors.seek(0)
                message = errors.read().decode(errors="replace").strip()
                raise SimError(message or f"quomc-sim ended with status {status} before it started")
        self.device = line
        return line

    def _first_line(self) -> str:
        assert self._process is not None and self._process.stdout is not None
        output = self._process.stdout.fileno()
        line = b""
        give_up = time.monotonic() + _START_SECONDS
        while not line.endswith(b"\n"):
            left = give_up - time.monotonic()
            if left <= 0 or not select.select([output], [], [], left)[0]:
                return ""
            chunk = os.read(output, 1)
            if not chunk:
                return ""
            line += chunk
        return line.decode().strip()

    @property
    def pid(self) -> int:
        """The process id of the running robot."""
        assert self._process is not None, "the virtual robot has not started"
        return self._process.pid

    @property
    def running(self) -> bool:
        """True from start() until the robot has ended."""
        return self._process is not None and self._process.poll() is None

    def stop(self, signal_number: int = signal.SIGTERM) -> int:
        """Ends the robot with signal_number (it writes its trace first) and returns its exit
        status; again returns it at once."""
        if self._process is None:
            return 0
        if self._process.poll() is None:
            self._process.send_signal(signal_number)
            try:
                self._process.wait(_STOP_SECONDS)
            except subprocess.TimeoutExpired:
                self._process.kill()
        status = self._process.wait()
        if self._process.stdout is not None:
            self._process.stdout.close()
        return status

    def __enter__(self) -> str:
        return self.start()

    def __exit__(
        self,
        kind: type[BaseException] | None,
        value: BaseException | None,
        traceback: TracebackType | None,
    ) -> None:
        self.stop()
