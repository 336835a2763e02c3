"""One seed, one floor: the same square driven from C and from Python on a noisy floor ends
in the same place, along the same path, although their greetings differ. The runs keep the
world's clock (--speed max), so that neither the machine's load nor the wall clock's jitter
moves a robot: what is left between the two is what the programs themselves do. The Python
program runs with the interpreter these tests run with, the one the package is built for."""

from __future__ import annotations

import csv
import json
import math
import os
import subprocess
import sys
from pathlib import Path

SIM = os.environ["QUOMC_SIM"]
C_SQUARE = os.environ["QUOMC_NOISE_SQUARE"]

PYTHON_SQUARE = """\
import sys
import quomc

with quomc.Robot(sys.argv[1]) as robot:
    for side in range(4):
        robot.forward(0.5, 1.5)
        robot.turn_left(0.5, 0.785)
"""


class Run:
    """A finished run of the square: its path (the track's poses, without their times) and
    its final pose from the report."""

    def __init__(self, folder: Path) -> None:
        with open(folder / "track.csv", newline="") as track:
            self.path = [(float(row["x"]), float(row["y"])) for row in csv.DictReader(track)]
        report = json.loads((folder / "report.json").read_text())
        pose = report["robots"][0]["final_pose"]
        self.end = (pose["x"], pose["y"])
        self.heading = pose["heading"]


def start(folder: Path, program: list[str],
          noise: list[str] | None = None) -> subprocess.Popen[bytes]:
    folder.mkdir()
    return subprocess.Popen([SIM, *(noise or ["--noise"]), "--seed", "5", "--speed", "max",
                             "--track", str(folder / "track.csv"), "--track-interval", "0.05",
                             "--report", str(folder / "report.json"), "--", *program],
                            stdout=subprocess.DEVNULL)


def distance_to_path(point: tuple[float, float], path: list[tuple[float, float]]) -> float:
    best = math.inf
    for (ax, ay), (bx, by) in zip(path, path[1:]):
        dx, dy = bx - ax, by - ay
        span = dx * dx + dy * dy
        along = (point[0] - ax) * dx + (point[1] - ay) * dy
        t = 0.0 if span == 0 else max(0.0, min(1.0, along / span))
        best = min(best, math.hypot(point[0] - ax - t * dx, point[1] - ay - t * dy))
    return best


def apart(one: Run, other: Run) -> float:
    """How far apart two runs are: their ends, and each path's farthest point from the other."""
    ends = math.dist(one.end, other.end)
    paths = max(max(distance_to_path(p, other.path) for p in one.path),
                max(distance_to_path(p, one.path) for p in other.path))
    return max(ends, paths)


def test_c_and_python_meet_the_same_noise(tmp_path: Path) -> None:
    script = tmp_path / "square.py"
    script.write_text(PYTHON_SQUARE)
    programs = {"c": [C_SQUARE, "{}"], "python": [sys.executable, str(script), "{}"]}
    running = {name: start(tmp_path / name, program) for name, program in programs.items()}
    for name, process in running.items():
        assert process.wait(timeout=120) == 0, name
    runs = {name: Run(tmp_path / name) for name in programs}

    distance = apart(runs["c"], runs["python"])
    assert distance <= 0.001, (distance, runs["c"].end, runs["python"].end)
    assert abs(runs["c"].heading - runs["python"].heading) < 0.1, \
        (runs["c"].heading, runs["python"].heading)
    quiet = math.dist(runs["c"].end, runs["c"].path[0])
    assert quiet > 0.02, "the floor was not noisy: the square closed"


def test_the_level_scales_the_noise(tmp_path: Path) -> None:
    # On the world's clock, so that only the level differs between the runs, on any load.
    levels = {"none": ["--speed", "max", "--noise", "0"], "one": ["--speed", "max", "--noise"],
              "two": ["--speed", "max", "--noise", "2"]}
    running = {name: start(tmp_path / name, [C_SQUARE, "{}"], noise)
               for name, noise in levels.items()}
    for name, process in running.items():
        assert process.wait(timeout=120) == 0, name
    runs = {name: Run(tmp_path / name) for name in levels}
    # How far the square turned too little: the turns' slip and the wheels' biases, each
    # as many times as large as the level.
    turned = {name: abs(run.heading) for name, run in runs.items()}
    assert math.dist(runs["none"].end, runs["none"].path[0]) < 0.01, turned
    assert turned["none"] < 1, turned
    assert 1.5 * turned["one"] < turned["two"] < 2.5 * turned["one"], turned
