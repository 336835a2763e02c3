"""python3 -m quomc: the tool's info and sensors, from Python."""

from __future__ import annotations

import os
import subprocess
import sys


def run(*arguments: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, "-m", "quomc", *arguments], capture_output=True,
                          text=True, timeout=60)


def test_sensors_prints_the_tools_table(start_sim) -> None:
    sim = start_sim()
    tool = subprocess.run([os.environ["QUOMC_TOOL"], sim.device, "sensors"], capture_output=True,
                          text=True, timeout=60, check=True).stdout
    ours = run("sensors", sim.device)
    assert ours.returncode == 0, ours.stderr
    table = [line.split() for line in tool.splitlines() if line.split()[:1] != []]
    table = table[table.index(["sensor", "left", "middle", "right"]):]
    assert [line.split() for line in ours.stdout.splitlines()] == table


def test_info_on_a_virtual_robot_of_its_own() -> None:
    result = run("info", "sim")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[0] == "name         Scribbler Sim"
    assert "Vimbo" in result.stdout


def test_a_failure_is_one_line_and_status_1(tmp_path) -> None:
    result = run("info", str(tmp_path / "robot"))
    assert result.returncode == 1 and result.stdout == ""
    assert result.stderr == (f"python3 -m quomc: error opening communication channel {tmp_path}/robot: "
                             "No such file or directory\n")
