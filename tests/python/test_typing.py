"""The stub: mypy checks a student's program with it, and it matches the extension."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

from conftest import SOURCE_DIR

PACKAGE_DIR = os.environ.get("PYTHONPATH", "").split(os.pathsep)[0]


def mypy(*arguments: str) -> subprocess.CompletedProcess[str]:
    environment = dict(os.environ, MYPYPATH=PACKAGE_DIR)
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                           "--cache-dir", os.devnull, *arguments],
                          capture_output=True, text=True, env=environment)


def test_the_examples_pass_mypy() -> None:
    result = mypy(str(SOURCE_DIR / "examples" / "python"))
    assert result.returncode == 0, result.stdout + result.stderr


def test_mypy_finds_a_students_mistakes(tmp_path) -> None:
    program = tmp_path / "mistakes.py"
    program.write_text(
        "import quomc\n"
        "with quomc.Robot('/dev/rfcomm0') as robot:\n"
        "    robot.beep('loud', 880)\n"
        "    left, right = robot.light()\n"
        "    robot.forwad(0.5)\n"
        "    total: int = robot.light('left') + robot.battery()\n"
        "    robot.light('centre')\n"
        "    robot.ir('middle')\n"
        "    robot.forwardness = 'forward'\n"
    )
    result = mypy(str(program))
    assert result.returncode == 1
    for line in (3, 4, 5, 6, 7, 8, 9):
        assert f"mistakes.py:{line}: error" in result.stdout, result.stdout


def test_the_stub_matches_the_extension() -> None:
    allowlist = Path(__file__).with_name("stubtest_allowlist.txt")
    result = subprocess.run([sys.executable, "-m", "mypy.stubtest", "--allowlist", str(allowlist),
                             "quomc._quomc"],
                            capture_output=True, text=True,
                            env=dict(os.environ, MYPYPATH=PACKAGE_DIR))
    assert result.returncode == 0, result.stdout + result.stderr


def test_the_package_and_quomc_sim_pass_mypy(tmp_path) -> None:
    program = tmp_path / "uses_sim.py"
    program.write_text(
        "import quomc\n"
        "with quomc.sim.VirtualRobot(world='two-robots', noise=True) as device:\n"
        "    sim_pose: float = quomc.sim.VirtualRobot().pose('red').x\n"
        "    with quomc.Robot(device) as robot:\n"
        "        left: int = robot.sensors().light.left\n"
    )
    result = mypy(str(program), str(Path(PACKAGE_DIR) / "quomc"))
    assert result.returncode == 0, result.stdout + result.stderr


def test_inspect_reads_every_method_with_its_types() -> None:
    import inspect

    import quomc

    callables = [quomc.Robot, quomc.Picture, quomc.load_picture]
    for owner in (quomc.Robot, quomc.Picture):
        for name, member in vars(owner).items():
            if not name.startswith("_") and not isinstance(member, property):
                callables.append(getattr(owner, name))
    for function in callables:
        signature = inspect.signature(function)
        for parameter in signature.parameters.values():
            if parameter.name != "self":
                assert parameter.annotation not in (inspect.Parameter.empty, "object"), (function, signature)
        assert signature.return_annotation not in (inspect.Signature.empty, "object"), (function, signature)
    light = inspect.signature(quomc.Robot.light)
    assert list(light.parameters) == ["self", "sensor", "samples"] and light.parameters["samples"].default == 3
