"""The extension quomc._quomc and the files the package's build writes, for pip install .

It builds against the QuomC that pkg-config finds (pkg-config quomc: installed with
`cmake --install` or the libquomcdev package; PKG_CONFIG_PATH for another prefix), with
pybind11's setuptools helpers. CMake's build does the same for the build folder and the
Debian packages; this is for a Python of one's own, a virtual environment for example."""

from __future__ import annotations

import os
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup
from setuptools.command.build_py import build_py

SOURCE = Path(__file__).resolve().parent / "bindings" / "python"


def pkg_config(*arguments: str) -> str:
    try:
        return subprocess.run(["pkg-config", *arguments, "quomc"], check=True, text=True,
                              capture_output=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError) as error:
        sys.exit(f"quomc: pkg-config finds no installed QuomC ({error}); install it first "
                 "(cmake --install build, or the libquomcdev package), and set PKG_CONFIG_PATH "
                 "to its lib/pkgconfig folder when it is not under /usr")


class BuildWithGeneratedFiles(build_py):
    """Writes what CMake's build writes beside the package's Python files: the version, where
    the installed quomc-sim is, and the library's failure codes."""

    def run(self) -> None:
        super().run()
        package = Path(self.build_lib) / "quomc"
        version = pkg_config("--modversion")
        init = (SOURCE / "quomc" / "__init__.py").read_text().replace("@PROJECT_VERSION@", version)
        (package / "__init__.py").write_text(init)
        simulator = Path(pkg_config("--variable=prefix")) / "bin" / "quomc-sim"
        location = (SOURCE / "quomc" / "_location.py.in").read_text()
        (package / "_location.py").write_text(location.replace("@QUOMC_SIM_LOCATION@", str(simulator)))
        (package / "_status_codes.py").write_text(status_codes())


def status_codes() -> str:
    """quomc/_status_codes.py, from the installed <quomc/robot.h>."""
    with tempfile.TemporaryDirectory() as folder:
        program = Path(folder) / "write_status_codes"
        compiler = shlex.split(os.environ.get("CC", "cc"))
        subprocess.run([*compiler, str(SOURCE / "src" / "write_status_codes.c"),
                        *shlex.split(pkg_config("--cflags")), "-o", str(program)], check=True)
        return subprocess.run([str(program)], check=True, text=True, capture_output=True).stdout


def extension() -> Pybind11Extension:
    flags = shlex.split(pkg_config("--cflags"))
    libraries = shlex.split(pkg_config("--libs"))
    library_dir = pkg_config("--variable=libdir")
    sources = sorted(str(path.relative_to(Path(__file__).resolve().parent))
                     for path in (SOURCE / "src").glob("*.cpp"))
    return Pybind11Extension(
        "quomc._quomc", sources, cxx_std=20,
        include_dirs=[flag[2:] for flag in flags if flag.startswith("-I")],
        library_dirs=[flag[2:] for flag in libraries if flag.startswith("-L")],
        libraries=[flag[2:] for flag in libraries if flag.startswith("-l")],
        # The extension finds the library where pkg-config found it, without LD_LIBRARY_PATH.
        runtime_library_dirs=[os.path.realpath(library_dir)] if library_dir else [])


# The extension's files compile side by side, on every processor unless QUOMC_BUILD_JOBS says.
ParallelCompile("QUOMC_BUILD_JOBS", default=0).install()
Path("build/pip").mkdir(parents=True, exist_ok=True)
setup(
    version=pkg_config("--modversion"),
    ext_modules=[extension()],
    cmdclass={"build_py": BuildWithGeneratedFiles},
    # Beside CMake's build folder rather than in it, and never in the package's own folder.
    options={"build": {"build_base": "build/pip"}, "egg_info": {"egg_base": "build/pip"}},
)
