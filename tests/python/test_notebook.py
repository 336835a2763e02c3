"""A notebook, run headless by Jupyter's own nbconvert with the kernel of python3-ipykernel:
a picture shows inline, and an interrupted cell leaves the notebook's virtual robot running."""

from __future__ import annotations

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("nbconvert", reason="Jupyter's nbconvert is not installed (python3-nbconvert)")
pytest.importorskip("ipykernel", reason="no Jupyter kernel (python3-ipykernel)")

CELLS = [
    "import time\nimport quomc\nsim = quomc.sim.VirtualRobot()\nrobot = quomc.Robot(sim.start())",
    "robot.take_picture()",
    "robot.forward(0.3)\ntime.sleep(120)  # stuck: nbconvert interrupts it",
    "print(robot.name, sim.running, robot.light('left') > 0)",
    "robot.close()\nsim.stop()",
]


def notebook(cells: list[str]) -> dict[str, object]:
    return {
        "nbformat": 4, "nbformat_minor": 5,
        "metadata": {"kernelspec": {"name": "python3", "display_name": "Python 3", "language": "python"}},
        "cells": [{"cell_type": "code", "id": f"cell{index}", "metadata": {}, "execution_count": None,
                   "outputs": [], "source": source} for index, source in enumerate(cells)],
    }


def test_a_notebook_shows_a_picture_and_survives_an_interrupt(tmp_path: Path) -> None:
    source = tmp_path / "robot.ipynb"
    source.write_text(json.dumps(notebook(CELLS)))
    # The kernel is this interpreter, with its PYTHONPATH; a stuck cell is interrupted after 5 s
    # (SIGINT to the kernel's whole process group) and the notebook goes on.
    result = subprocess.run(
        [sys.executable, "-m", "nbconvert", "--to", "notebook", "--execute", "--allow-errors",
         "--ExecutePreprocessor.timeout=5", "--ExecutePreprocessor.interrupt_on_timeout=True",
         "--ExecutePreprocessor.kernel_name=python3", "--output", "ran.ipynb", str(source)],
        capture_output=True, text=True, timeout=240, cwd=tmp_path,
        env=dict(os.environ, JUPYTER_PLATFORM_DIRS="1", HOME=str(tmp_path)))
    assert result.returncode == 0, result.stderr
    cells = json.loads((tmp_path / "ran.ipynb").read_text())["cells"]
    outputs = [cell["outputs"] for cell in cells]
    assert all(output.get("output_type") != "error" for output in outputs[0]), outputs[0]
    shown = [output["data"] for output in outputs[1] if output.get("output_type") == "execute_result"]
    assert shown and "image/jpeg" in shown[0], outputs[1]
    assert [output.get("ename") for output in outputs[2]] == ["KeyboardInterrupt"], outputs[2]
    printed = "".join("".join(output.get("text", "")) for output in outputs[3])
    assert printed == "Scribbler Sim True True\n", outputs[3]
