"""Every Python program of docs/python.md is its file under examples/python/, word for word,
and each runs against the virtual robot with the output the page shows."""

from __future__ import annotations

import re
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR
from quomc.sim import VirtualRobot

PAGE = SOURCE_DIR / "docs" / "python.md"
BLOCKS = re.findall(r"^```python\n(.*?)^```$", PAGE.read_text(), re.S | re.M)

# program | the arguments after the device | lines its output must have ({dir} is the test's
# folder; "re:" starts a regular expression)
RUNS = [
    ("hello.py", [], ["My robot is Scribbler Sim"]),
    ("sensors.py", [], ["light: left 272, center 218, right 260",
                        "obstacle: left 1574, middle 0, right 0", "line: left True, right True"]),
    ("picture.py", ["{dir}/arena.jpg"], ["saved {dir}/arena.jpg (256 x 192)",
                                         "the brightest column is 121 of 256"]),
    ("avoid.py", ["2"], [r"re:wandered for 2 s and turned away \d+ times"]),
]


def named_file(block: str) -> str:
    match = re.match(r"# (examples/python/\w+\.py): ", block)
    assert match, f"a program of docs/python.md does not start with # examples/python/NAME.py: {block[:60]}"
    return match.group(1)


@pytest.mark.parametrize("block", BLOCKS, ids=[named_file(block) for block in BLOCKS])
def test_the_page_shows_the_file(block: str) -> None:
    assert block == (SOURCE_DIR / named_file(block)).read_text()


def test_every_example_is_on_the_page() -> None:
    shown = {named_file(block) for block in BLOCKS}
    files = {f"examples/python/{path.name}" for path in (SOURCE_DIR / "examples" / "python").glob("*.py")}
    assert shown == files


@pytest.mark.parametrize(("program", "arguments", "lines"), RUNS, ids=[run[0] for run in RUNS])
def test_the_example_runs(tmp_path, program: str, arguments: list[str], lines: list[str]) -> None:
    with VirtualRobot() as device:
        result = subprocess.run(
            [sys.executable, str(SOURCE_DIR / "examples" / "python" / program), device,
             *(argument.format(dir=tmp_path) for argument in arguments)],
            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    output = result.stdout.splitlines()
    for line in lines:
        pattern = line[3:] if line.startswith("re:") else re.escape(line.format(dir=tmp_path))
        assert any(re.fullmatch(pattern, got) for got in output), result.stdout


def test_the_students_tests_pass_with_plain_pytest(tmp_path) -> None:
    test_file = SOURCE_DIR / "examples" / "python" / "test_avoid.py"
    result = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                             str(test_file)], cwd=tmp_path, capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "3 passed" in result.stdout
