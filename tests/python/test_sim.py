"""quomc.sim.VirtualRobot and the pytest plugin, as a student meets them."""

from __future__ import annotations

import subprocess
import sys
import textwrap

import pytest

import quomc
import quomc.sim
from quomc import _location


def test_the_device_works_and_the_robot_ends_with_the_block(tmp_path) -> None:
    trace = tmp_path / "path.png"
    sim = quomc.sim.VirtualRobot(trace=trace)
    with sim as device:
        assert sim.running
        with quomc.Robot(device) as robot:
            robot.forward(1.0, 0.2)
    assert not sim.running
    assert trace.read_bytes().startswith(b"\x89PNG"), "no trace was written at the end"


def test_a_refused_world_raises_the_sims_own_message(tmp_path) -> None:
    world = tmp_path / "arena.json"
    world.write_text('{"arena": {"width": 2.0, "depth": 1.5}}\n')
    with pytest.raises(quomc.sim.SimError, match=r"^quomc-sim: .*arena.json: .*robot"):
        with quomc.sim.VirtualRobot(world=world):
            pass


def test_a_missing_sim_is_said_plainly(monkeypatch, tmp_path) -> None:
    monkeypatch.delenv("QUOMC_SIM", raising=False)
    monkeypatch.setattr(_location, "SIM", str(tmp_path / "quomc-sim"))
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(quomc.sim.SimNotFoundError, match="quomc-tools"):
        quomc.sim.VirtualRobot()


def test_the_fixtures_of_the_plugin(virtual_robot, robot) -> None:
    assert virtual_robot.startswith("/dev/")
    assert robot.where == virtual_robot and robot.name == "Scribbler Sim"


def test_a_students_tests_run_with_plain_pytest(tmp_path) -> None:
    (tmp_path / "test_avoid.py").write_text(textwrap.dedent("""\
        import numpy

        def test_it_sees_the_box(robot):
            robot.forwardness = "vimbo-forward"
            assert isinstance(robot.obstacle(), tuple)
            assert numpy.asarray(robot.take_picture()).shape == (192, 256, 3)

        def test_the_device(virtual_robot):
            assert virtual_robot.startswith("/dev/")
        """))
    result = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider"],
                            cwd=tmp_path, capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "2 passed" in result.stdout
