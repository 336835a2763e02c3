"""Robot.sensors(): every reading at once, the same as the quomc tool's sensors table."""

from __future__ import annotations

import os
import subprocess

import pytest

import quomc


def tool_table(device: str) -> dict[str, list[str]]:
    result = subprocess.run([os.environ["QUOMC_TOOL"], device, "sensors"], capture_output=True,
                            text=True, timeout=60, check=True)
    rows = [line.split() for line in result.stdout.splitlines()]
    return {row[0]: row[1:] for row in rows if row and row[0] != "sensor"}


def test_the_snapshot_agrees_with_the_tools_table(start_sim) -> None:
    sim = start_sim()
    table = tool_table(sim.device)
    with quomc.Robot(sim.device) as robot:
        readings = robot.sensors()
    for name in ("light", "obstacle", "brightness"):
        three = getattr(readings, name)
        assert [str(value) for value in three] == table[name], name
        assert (three.left, three.middle, three.right) == tuple(three)
    assert [str(int(flag)) for flag in readings.ir] == table["infrared"]
    assert [str(int(flag)) for flag in readings.line] == table["line"]
    assert [str(int(readings.stalled))] == table["stalled"]
    assert f"{readings.battery:.2f}" == table["battery"][0]


def test_fields_by_name_and_samples(logged_robot) -> None:
    robot, sim = logged_robot
    readings = robot.sensors(samples=2)
    assert readings.light.center == readings.light[1] and readings.ir.right is readings.ir[1]
    assert isinstance(readings.battery, float) and isinstance(readings.stalled, bool)
    meanings = sim.meanings(at_least=21)
    assert sum(meaning.startswith("light sensors:") for meaning in meanings) == 2, meanings
    with pytest.raises(quomc.ArgumentError):
        robot.sensors(samples=0)
