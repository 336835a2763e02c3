#!/usr/bin/env bash
# pip install . from the source, as a user of a Python of their own does: QuomC installed into a
# prefix, then the package built by Debian's pip into a virtual environment that sees Debian's
# packages (numpy, setuptools, pybind11), without build isolation and without the network.
#   pip_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

/usr/bin/python3 -c "import pybind11.setup_helpers, setuptools, pip" 2>/dev/null ||
  { echo "skipped: Debian's pip, setuptools or python3-pybind11 is missing"; exit 0; }
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"
# A copy of what pip reads, so that its build leaves the source tree as it was.
mkdir "$work/source"
cp -r "$source/pyproject.toml" "$source/setup.py" "$source/LICENSE" "$source/bindings" "$work/source/"
/usr/bin/python3 -m venv --system-site-packages "$work/env"
(cd "$work/source" && PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name quomc.pc)") \
  "$work/env/bin/pip" install --no-build-isolation --no-index --no-cache-dir . >"$work/pip.log" 2>&1) ||
  fail "pip install .: $(tail -30 "$work/pip.log")"
echo "ok: pip install . builds the package against the installed library"

cd "$work"
unset PYTHONPATH QUOMC_SIM LD_LIBRARY_PATH
"$work/env/bin/python" - "$work/env" "$prefix" >"$work/run.out" 2>&1 <<'PYTHON' || fail "the package in the environment: $(cat "$work/run.out")"
import sys

import quomc

assert quomc.__file__.startswith(sys.argv[1]), quomc.__file__
assert quomc.sim.sim_path() == f"{sys.argv[2]}/bin/quomc-sim", quomc.sim.sim_path()
with quomc.sim.VirtualRobot() as device, quomc.Robot(device) as robot:
    assert robot.name == "Scribbler Sim"
    assert robot.sensors().light.left > 0
PYTHON
echo "ok: the environment's package drives the installed virtual robot"

cp "$source/examples/python/test_avoid.py" "$work/"
"$work/env/bin/python" -m pytest -q -p no:cacheprovider test_avoid.py >"$work/pytest.out" 2>&1 ||
  fail "a student's tests in the environment: $(cat "$work/pytest.out")"
echo "ok: a student's tests pass with the environment's fixtures"
