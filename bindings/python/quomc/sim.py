"""The virtual robot quomc-sim, for tests and for trying programs without a robot.

    with quomc.sim.VirtualRobot() as device:
        with quomc.Robot(device) as robot:
            print(robot.name)   # Scribbler Sim

    with quomc.sim.VirtualRobot(world="two-robots") as sim_device:
        ...                     # the first robot's device; sim.devices names each robot's
"""

from __future__ import annotations

import ctypes
import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import weakref
from pathlib import Path
from types import TracebackType
from typing import Any, NamedTuple

from . import _location

__all__ = ["Pose", "SimError", "SimNotFoundError", "VirtualRobot", "sim_path"]

_START_SECONDS = 10.0
_STOP_SECONDS = 10.0
_SETTLE_SECONDS = 2.0
_SETTLE_STEP = 0.05
_ROBOT_LINE = re.compile(r"robot (.+) on (/\S+)")

_PathArgument = str | os.PathLike[str]

# What the sim tells the programs it runs in world time, and the devices of its robots.
_WORLD_CLOCK_VARIABLE = "QUOMC_WORLD_CLOCK"
_WORLD_DEVICES_VARIABLE = "QUOMC_WORLD_DEVICES"
_NO_WORLD_TIME = (
    "VirtualRobot(speed={speed}) needs the world's clock, and a program lives in world time only "
    "when quomc-sim starts it: run the program under the sim instead, as in "
    "quomc-sim --speed max -- python3 program.py {{}} (the program gets the device in place of "
    "{{}}), or quomc-sim --speed max -- python3 -m pytest tests/ for tests, whose fixtures then "
    "give the sim's own robot; or leave speed out for a robot on the wall clock")
_OPTIONS_OF_THE_OUTER_SIM = (
    "this program runs under quomc-sim in world time, whose robots it uses, so VirtualRobot "
    "cannot take {options}: give them to that sim instead, as in quomc-sim --speed max "
    "--world maze -- python3 -m pytest tests/, or run the tests without the sim")
_NOT_ON_THE_CLOCK = (
    "this program has the environment of a program that quomc-sim runs in world time, but is not "
    "on that sim's clock (only a program that the sim starts is, not one that another starts "
    "with that environment); run it as quomc-sim --speed max -- python3 program.py {}")


class SimError(Exception):
    """quomc-sim could not start; str(error) is its own message."""


class SimNotFoundError(SimError, FileNotFoundError):
    """quomc-sim is not installed, or QUOMC_SIM names no program that runs."""


class Pose(NamedTuple):
    """Where a robot is: x and y in metres from the arena's corner, heading in degrees, and
    whether it is stalled."""

    x: float
    y: float
    heading: float
    stalled: bool


_NOT_INSTALLED = ("quomc-sim is not installed: the virtual robot comes with the package "
                  "quomc-tools (sudo apt install quomc-tools), or set QUOMC_SIM to its path")


def sim_path() -> str:
    """The quomc-sim to run: $QUOMC_SIM, the one installed with this package, or the first on
    PATH. Raises SimNotFoundError when there is none."""
    chosen = os.environ.get("QUOMC_SIM")
    if chosen:
        if not (os.path.isfile(chosen) and os.access(chosen, os.X_OK)):
            raise SimNotFoundError(f"QUOMC_SIM is {chosen}, which is not a program that can be run: "
                                   "set it to quomc-sim's path, or unset it")
        return chosen
    if os.access(_location.SIM, os.X_OK):
        return _location.SIM
    found = shutil.which("quomc-sim")
    if found:
        return found
    raise SimNotFoundError(_NOT_INSTALLED)


def _outer_devices() -> dict[str, str] | None:
    """The devices of the robots of the sim this program runs under in world time, by name, or
    None outside one. The sim names them by device number ("136:3,136:5"); a pseudo-terminal's
    path follows from its number."""
    if not os.environ.get(_WORLD_CLOCK_VARIABLE):
        return None
    devices: dict[str, str] = {}
    for index, number in enumerate(filter(None, os.environ.get(_WORLD_DEVICES_VARIABLE, "").split(","))):
        major, _, minor = number.partition(":")
        path = f"/dev/pts/{(int(major) - 136) * 256 + int(minor)}"
        devices[f"robot{index + 1}"] = path
    return devices or None


def _restart_outer_robots(count: int) -> None:
    """Has the sim that runs this program in world time start its robots afresh, at their start
    poses with their wheels still, so that every VirtualRobot begins as a run of its own does.
    The world's clock holds meanwhile; its time goes on."""
    try:
        restart = ctypes.CDLL(None).quomc_world_restart_robots
    except AttributeError:
        raise SimError(_NOT_ON_THE_CLOCK) from None
    restart.argtypes = [ctypes.c_ulonglong]
    restart.restype = ctypes.c_int
    if restart((1 << count) - 1) != 0:
        raise SimError(_NOT_ON_THE_CLOCK)


def _end_process(process: subprocess.Popen[bytes], owner: int = -1,
                 signal_number: int = signal.SIGTERM) -> int:
    """Ends the sim with signal_number (it writes its outputs first), SIGKILL if it lingers,
    closes owner, the pipe it watches, and returns its exit status."""
    if process.poll() is None:
        try:
            process.send_signal(signal_number)
            process.wait(_STOP_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
    status = process.wait()
    if process.stdout is not None:
        process.stdout.close()
    if owner >= 0:
        os.close(owner)
    return status


class VirtualRobot:
    """Runs quomc-sim for as long as the with block lasts; the block gets the device path of
    its (first) robot.

    world is a world file, or the name of a sample world (the built-in arena without it);
    robots=N puts N robots into the built-in arena. fast=True answers beeps at once instead of
    after the tone; baud paces the line like a serial line of that many baud; name is the
    robot's name. noise=True adds the sim's noise, started from seed (a number: that level,
    2 twice the noise, 0 none). max_seconds ends the run
    after that many seconds. trace is a PNG file for the top-down picture of the run, track a
    CSV file of every robot's pose over time (every track_interval seconds), log a file for
    the robot's command log (one JSON line per command); all are written as the sim writes
    them. report=True (or a file name) keeps the sim's report, which .report gives as a dict
    once the run has ended.

    .devices maps each robot's name to its device path; .pose(name) tells where a robot is.
    The sim runs in a session of its own, so that Ctrl-C in a terminal or a notebook's
    interrupt does not end it; it ends with the block, with stop(), when the VirtualRobot is
    collected, and when the interpreter ends.
    """

    def __init__(
        self,
        world: _PathArgument | None = None,
        fast: bool = True,
        trace: _PathArgument | None = None,
        *,
        robots: int | None = None,
        baud: int | None = None,
        log: _PathArgument | None = None,
        name: str | None = None,
        noise: bool | float = False,
        seed: int | None = None,
        max_seconds: float | None = None,
        report: bool | _PathArgument = False,
        track: _PathArgument | None = None,
        track_interval: float | None = None,
        speed: float | str | None = None,
    ) -> None:
        self._outer = _outer_devices()
        if speed is not None and str(speed) not in ("1", "1.0") and self._outer is None:
            raise SimError(_NO_WORLD_TIME.format(speed=speed))
        if self._outer is not None:
            given = {"world": world, "trace": trace, "robots": robots, "baud": baud, "log": log,
                     "name": name, "noise": noise or None, "seed": seed,
                     "max_seconds": max_seconds, "report": report or None, "track": track,
                     "track_interval": track_interval}
            unusable = [option for option, value in given.items() if value is not None]
            if unusable:
                raise SimError(_OPTIONS_OF_THE_OUTER_SIM.format(options=", ".join(unusable)))
        self.arguments = [sim_path()]
        self._work = tempfile.TemporaryDirectory(prefix="quomc-sim-")
        self._log = Path(log) if log is not None else Path(self._work.name) / "commands.jsonl"
        self._report_file: Path | None = None
        if report is True:
            self._report_file = Path(self._work.name) / "report.json"
        elif report is not False:
            self._report_file = Path(report)
        if fast:
            self.arguments.append("--fast")
        if noise is True:
            self.arguments.append("--noise")
        elif noise is not False:
            self.arguments.append(f"--noise={noise}")
        options: list[tuple[str, object]] = [
            ("--world", world), ("--robots", robots), ("--baud", baud), ("--name", name),
            ("--seed", seed), ("--max-seconds", max_seconds), ("--trace", trace),
            ("--track", track), ("--track-interval", track_interval), ("--log", self._log),
            ("--report", self._report_file),
        ]
        for option, value in options:
            if value is not None:
                self.arguments += [option, os.fspath(value) if isinstance(value, os.PathLike) else str(value)]
        self.device = ""
        self.devices: dict[str, str] = {}
        self._name = (name or "Scribbler Sim")[:16]
        self.report: dict[str, Any] | None = None
        self._robot_count = 1 if self._outer is not None or robots is not None and robots < 1 else (
            robots if robots is not None else self._robots_in(world))
        self._process: subprocess.Popen[bytes] | None = None
        self._finalizer: weakref.finalize | None = None
        self._status = 0

    def _robots_in(self, world: _PathArgument | None) -> int:
        """How many robots the world holds, and so how many device lines the sim prints."""
        if world is None:
            return 1
        text = os.fspath(world)
        if os.path.isfile(text):
            try:
                description = json.loads(Path(text).read_text())
            except (OSError, ValueError):
                return 1  # the sim refuses it, and says why
        else:
            printed = subprocess.run([self.arguments[0], "--print-world", text],
                                     capture_output=True, check=False)
            if printed.returncode != 0:
                return 1
            description = json.loads(printed.stdout)
        robots = description.get("robots") if isinstance(description, dict) else None
        return len(robots) if isinstance(robots, list) and robots else 1

    def start(self) -> str:
        """Starts the robot and returns its (first) device path. Raises SimError with the
        robot's own message when it cannot start (a world file it refuses, for example).

        In a program that quomc-sim runs in world time (--speed other than 1) it starts no sim:
        it gives the devices of that sim's own robots, which live in its world time, and has
        that sim start them afresh, so that each VirtualRobot (each test's fixture) gets robots
        at their start poses with their wheels still, in that sim's world. The world's time goes
        on from one to the next, and what a program set on a robot (its name) stays."""
        if self._outer is not None:
            _restart_outer_robots(len(self._outer))
            self.devices = dict(self._outer)
            self.device = next(iter(self.devices.values()))
            return self.device
        # The sim ends by itself once this process has gone, however it goes (killed, a
        # notebook's kernel shut down): this end of the pipe then closes, and the sim sees
        # its own end reach the end.
        owned, owner = os.pipe()
        with tempfile.TemporaryFile() as errors:
            try:
                self._process = subprocess.Popen(
                    [*self.arguments, "--owner-fd", str(owned)], stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=errors, start_new_session=True,
                    pass_fds=(owned,))
            except (FileNotFoundError, PermissionError) as error:
                os.close(owner)
                raise SimNotFoundError(f"{_NOT_INSTALLED} ({error})") from error
            finally:
                os.close(owned)
            self._finalizer = weakref.finalize(self, _end_process, self._process, owner)
            lines = [self._next_line() for _ in range(self._robot_count)]
            if not all(lines):
                self._finalizer.detach()
                status = _end_process(self._process, owner, signal.SIGKILL)
                errors.seek(0)
                message = errors.read().decode(errors="replace").strip()
                raise SimError(message or f"quomc-sim ended with status {status} before it started")
        for line in lines:
            named = _ROBOT_LINE.fullmatch(line)
            robot, device = (named.group(1), named.group(2)) if named else (self._name, line)
            self.devices[robot] = device
        self.device = next(iter(self.devices.values()))
        return self.device

    def _next_line(self) -> str:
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

    def device_of(self, name: str) -> str:
        """The device path of the robot called name (KeyError names the robots there are)."""
        try:
            return self.devices[name]
        except KeyError:
            raise KeyError(f"no robot {name!r} here; the robots are {', '.join(self.devices)}") from None

    def pose(self, name: str | None = None) -> Pose:
        """Where the robot called name (the first without it) is, as the sim saw it after the
        robot's last command: exact once the robot has stopped, as it has after a timed motion
        or stop(). The start, before any command, gives the pose the world starts it at."""
        if self._outer is not None:
            raise SimError("a robot of the sim that runs this program: its poses are in that "
                           "sim's --log or --track")
        names = list(self.devices)
        if name is not None and name not in self.devices:
            self.device_of(name)
        index = names.index(name) if name is not None else 0
        if len(names) == 1:
            wanted = None  # a single robot's log lines carry its own name
        else:
            wanted = names[index]
        pose = None
        if self._log.exists():
            for line in self._settled_log().splitlines():
                try:
                    entry = json.loads(line)
                except ValueError:
                    continue  # a line the sim is still writing
                if "pose" in entry and (wanted is None or entry.get("robot") == wanted):
                    pose = entry["pose"]
        if pose is None:
            pose = self._start_pose(index)
        return Pose(float(pose["x"]), float(pose["y"]), float(pose["heading"]), bool(pose["stalled"]))

    def _settled_log(self) -> str:
        """The command log once the sim has written the last command's line: it answers a
        command before it logs it, so a line may follow the answer by a moment."""
        text = self._log.read_text()
        give_up = time.monotonic() + _SETTLE_SECONDS
        while time.monotonic() < give_up:
            time.sleep(_SETTLE_STEP)
            again = self._log.read_text()
            if again == text:
                break
            text = again
        return text

    def _start_pose(self, index: int) -> dict[str, Any]:
        if "--robots" in self.arguments:
            raise LookupError("a robot of --robots has its pose from its first command on")
        arguments = [self.arguments[0], "--print-world"]
        if "--world" in self.arguments:
            world = self.arguments[self.arguments.index("--world") + 1]
            if os.path.isfile(world):
                return _start_of(json.loads(Path(world).read_text()), index)
            arguments.append(world)
        printed = subprocess.run(arguments, capture_output=True, check=True)
        return _start_of(json.loads(printed.stdout), index)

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
        """Ends the robot with signal_number (it writes its trace, track and report first) and
        returns its exit status; again returns it at once. .report is then the report."""
        if self._process is None:
            return 0
        ending = self._finalizer.detach() if self._finalizer is not None else None
        if ending is not None:
            self._status = _end_process(self._process, ending[2][1], signal_number)
        status = self._status
        if self._report_file is not None and self.report is None and self._report_file.exists():
            self.report = json.loads(self._report_file.read_text())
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


def _start_of(description: dict[str, Any], index: int) -> dict[str, Any]:
    """The start pose of robot index in a world's description, as the log gives poses."""
    robots = description.get("robots")
    robot = robots[index] if isinstance(robots, list) and robots else description.get("robot", {})
    return {"x": robot.get("x", 0.0), "y": robot.get("y", 0.0),
            "heading": robot.get("heading", 0.0), "stalled": False}
