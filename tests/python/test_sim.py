"""quomc.sim.VirtualRobot and the pytest plugin, as a student meets them."""

from __future__ import annotations

import json
import os
import signal
import subprocess
import sys
import textwrap
import time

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


def test_several_robots_each_with_its_device() -> None:
    sim = quomc.sim.VirtualRobot(world="two-robots")
    with sim as device:
        assert device == sim.devices["red"] and set(sim.devices) == {"red", "blue"}
        for name in ("red", "blue"):
            with quomc.Robot(sim.device_of(name)) as robot:
                assert robot.name == name
        with pytest.raises(KeyError, match="red, blue"):
            sim.device_of("green")


def test_robots_in_the_built_in_arena() -> None:
    sim = quomc.sim.VirtualRobot(robots=3)
    with sim:
        assert list(sim.devices) == ["robot1", "robot2", "robot3"]
        assert all(path.startswith("/dev/") for path in sim.devices.values())


def test_the_true_pose_the_report_and_the_track(tmp_path) -> None:
    track = tmp_path / "track.csv"
    sim = quomc.sim.VirtualRobot(report=True, track=track, track_interval=0.05)
    with sim as device:
        start = sim.pose()
        assert (start.x, start.y, start.heading) == (1.0, 0.33, 0.0)
        with quomc.Robot(device) as robot:
            robot.forward(1.0, 0.5)
            moved = sim.pose()
            assert moved.x > start.x + 0.05 and moved.y == pytest.approx(start.y, abs=0.01)
            robot.turn_left(1.0, 0.3)
        turned = sim.pose()
    assert sim.report is not None
    final = sim.report["robots"][0]["final_pose"]
    assert (final["x"], final["y"]) == (turned.x, turned.y)
    assert final["heading"] == pytest.approx(turned.heading, abs=0.05)
    assert track.read_text().startswith("time,robot,x,y,heading")


def test_noise_and_seed_repeat_a_run() -> None:
    def readings(**options: object) -> list[tuple[int, int, int]]:
        with quomc.sim.VirtualRobot(**options) as device, quomc.Robot(device) as robot:  # type: ignore[arg-type]
            return [robot.light(samples=1) for _ in range(5)]

    noisy = readings(noise=True, seed=7)
    assert noisy == readings(noise=True, seed=7)
    assert noisy != readings()
    assert readings(noise=0) == readings() and readings(noise=2, seed=7) != noisy


def test_max_seconds_ends_the_run() -> None:
    sim = quomc.sim.VirtualRobot(max_seconds=0.3)
    with sim:
        give_up = time.monotonic() + 30
        while sim.running and time.monotonic() < give_up:
            time.sleep(0.02)
        assert not sim.running
    assert sim.stop() == 124


def test_the_sim_runs_in_a_session_of_its_own() -> None:
    sim = quomc.sim.VirtualRobot()
    with sim:
        assert os.getsid(sim.pid) == sim.pid


def test_quomc_sim_needs_no_import_of_its_own() -> None:
    program = ("import quomc\n"
               "with quomc.sim.VirtualRobot() as device, quomc.Robot(device) as robot:\n"
               "    print(robot.name)\n")
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=60)
    assert result.stdout == "Scribbler Sim\n", result.stderr


@pytest.mark.parametrize("where", ["/nonexistent/quomc-sim", "/etc"])
def test_a_quomc_sim_variable_that_names_no_program(monkeypatch, where) -> None:
    monkeypatch.setenv("QUOMC_SIM", where)
    with pytest.raises(quomc.sim.SimNotFoundError, match=f"QUOMC_SIM is {where}, which is not a program"):
        quomc.sim.VirtualRobot()


def test_the_fixtures_take_a_world(tmp_path) -> None:
    (tmp_path / "test_worlds.py").write_text(textwrap.dedent("""\
        import pytest

        @pytest.mark.virtual_robot(world="two-robots")
        def test_by_marker(robot, virtual_sim):
            assert robot.name == "red" and set(virtual_sim.devices) == {"red", "blue"}

        @pytest.mark.parametrize("virtual_robot", ["two-robots", {"robots": 2}], indirect=True)
        def test_by_parameter(virtual_robot, virtual_sim):
            assert virtual_robot == virtual_sim.device and len(virtual_sim.devices) == 2

        def test_without(robot):
            assert robot.name == "Scribbler Sim"
        """))
    result = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                             "--strict-markers"], cwd=tmp_path, capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "4 passed" in result.stdout


def _ended(pid: int, seconds: float = 30.0) -> bool:
    """Whether process pid (not a child of ours) ends within seconds."""
    give_up = time.monotonic() + seconds
    while time.monotonic() < give_up:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.02)
    return False


@pytest.mark.parametrize("ending", [signal.SIGKILL, signal.SIGTERM])
def test_the_sim_ends_when_its_owner_dies(ending) -> None:
    # pytest killed by SIGTERM, or a kernel killed outright, leaves no robot behind.
    owner = subprocess.Popen(
        [sys.executable, "-c", "import quomc, sys, time\n"
         "sim = quomc.sim.VirtualRobot()\nsim.start()\nprint(sim.pid, flush=True)\ntime.sleep(60)\n"],
        stdout=subprocess.PIPE, text=True)
    assert owner.stdout is not None
    sim_pid = int(owner.stdout.readline())
    owner.send_signal(ending)
    owner.wait(30)
    assert _ended(sim_pid), "the virtual robot outlived its owner"


def test_owner_fd_ends_the_sim_and_its_program() -> None:
    owned, owner = os.pipe()
    sim = subprocess.Popen([os.environ["QUOMC_SIM"], "--fast", "--owner-fd", str(owned), "--",
                            "sh", "-c", "exec sleep 60", "sh", "{}"], pass_fds=(owned,), stdout=subprocess.PIPE)
    os.close(owned)
    assert sim.stdout is not None and sim.stdout.readline().startswith(b"/dev/")
    os.write(owner, b"bytes mean nothing\n")
    time.sleep(0.2)
    assert sim.poll() is None
    os.close(owner)
    assert sim.wait(30) == 128 + signal.SIGTERM  # the program's status: SIGTERM ended it


def test_owner_fd_must_be_open() -> None:
    result = subprocess.run([os.environ["QUOMC_SIM"], "--owner-fd", "999"], capture_output=True,
                            text=True, timeout=30)
    assert result.returncode != 0 and "--owner-fd 999" in result.stderr, result


def test_a_speed_outside_a_sim_is_refused_with_the_way_to_get_it(monkeypatch) -> None:
    monkeypatch.delenv("QUOMC_WORLD_CLOCK", raising=False)
    for speed in ("max", 10):
        with pytest.raises(quomc.sim.SimError, match=r"quomc-sim --speed max -- python3 program\.py \{\}"):
            quomc.sim.VirtualRobot(speed=speed)
    with quomc.sim.VirtualRobot(speed=1) as device:
        assert device.startswith("/dev/")


def test_a_program_with_a_sims_environment_but_not_on_its_clock_is_refused() -> None:
    # What the sim tells the programs it runs in world time (its channel, and its robots'
    # devices by number), given to a program that the sim did not start.
    with quomc.sim.VirtualRobot() as outer_device:
        number = os.stat(outer_device).st_rdev
        program = ("import quomc\n"
                   "try:\n"
                   "    quomc.sim.VirtualRobot(speed='max').start()\n"
                   "except quomc.sim.SimError as error:\n"
                   "    print(error)\n")
        environment = dict(os.environ, QUOMC_WORLD_CLOCK="@quomc-test-clock",
                           QUOMC_WORLD_DEVICES=f"{os.major(number)}:{os.minor(number)}")
        result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                                timeout=60, env=environment)
    assert "not on that sim's clock" in result.stdout, result
    assert "quomc-sim --speed max -- python3 program.py {}" in result.stdout, result


# Each test's fixtures give the robot of the sim that runs pytest, started afresh: each test
# drives 0.3 m from the start, and the robot ends 0.3 m from it, not 0.9 m. A test whose marker
# asks for options of a sim of its own is told that the sim that runs it takes them.
TESTS_IN_WORLD_TIME = """
    import time

    import pytest

    import quomc.sim

    def test_first(robot, virtual_sim):
        assert not virtual_sim.running, "no sim of its own"
        robot.forward(1.0, 1.0)

    def test_second(robot):
        robot.forward(1.0, 1.0)

    def test_third(robot, virtual_robot):
        assert virtual_robot.startswith("/dev/pts/")
        start = time.monotonic()
        robot.forward(1.0, 1.0)
        assert time.monotonic() - start >= 1.0

    @pytest.mark.virtual_robot(world="maze", noise=True)
    def test_options_that_only_the_sim_can_take(request):
        with pytest.raises(quomc.sim.SimError, match="cannot take world, noise: give them to"):
            request.getfixturevalue("robot")
"""


def test_under_a_sim_in_world_time_each_test_gets_that_sims_robot_afresh(tmp_path) -> None:
    (tmp_path / "test_drives.py").write_text(textwrap.dedent(TESTS_IN_WORLD_TIME))
    report = tmp_path / "report.json"
    world = os.path.join(os.environ["QUOMC_SOURCE_DIR"], "tests/sim/worlds/open_floor.json")
    result = subprocess.run(
        [os.environ["QUOMC_SIM"], "--speed", "max", "--world", world, "--report", str(report),
         "--", sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "test_drives.py"],
        cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result
    assert "4 passed" in result.stdout, result
    written = json.loads(report.read_text())
    assert written["clock"] == "world"
    assert written["seconds"] >= 3.0
    robot = written["robots"][0]
    assert robot["final_pose"]["x"] == pytest.approx(0.7 + 0.3, abs=0.002), robot
    assert robot["final_pose"]["y"] == pytest.approx(0.7, abs=0.002), robot
    assert robot["distance"] == pytest.approx(0.9, abs=0.005), "every test's drive counts"
