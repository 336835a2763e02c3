#!/usr/bin/env bash
# The Debian package python3-quomc, made by the package build: its files and dependencies, and
# the package at work from an unpacked copy: import quomc, a robot on the unpacked quomc-sim,
# and a student's tests with the fixtures under plain pytest.
#   python_package_test.sh DEB ROOT SOURCE_DIR
# DEB is the package, ROOT the folder every package was unpacked into.
set -euo pipefail
deb=$1
root=$(realpath "$2")
source=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

site=usr/lib/python3/dist-packages
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
version=$(dpkg-deb -f "$deb" Version)
for file in __init__.py _errors.py _status_codes.py sim.py pytest_plugin.py _location.py _quomc.pyi py.typed; do
  grep -qx "./$site/quomc/$file" <<<"$listing" || fail "python3-quomc lacks $site/quomc/$file"
done
grep -qE "^\./$site/quomc/_quomc\.cpython-[0-9]+-[^/]*\.so$" <<<"$listing" || fail "python3-quomc has no extension"
grep -qx "./$site/quomc-$version.dist-info/entry_points.txt" <<<"$listing" || fail "python3-quomc has no entry points"
grep -qx "./usr/share/doc/python3-quomc/copyright" <<<"$listing" || fail "python3-quomc has no copyright file"
depends=$(dpkg-deb -f "$deb" Depends)
for need in "libquomcdev (= $version)" python3-numpy "python3 (>= 3."; do
  grep -qF "$need" <<<"$depends" || fail "python3-quomc does not depend on $need: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = quomc-tools ] || fail "python3-quomc does not recommend quomc-tools"
echo "ok: python3-quomc holds the package and its stub, with its dependencies"

# The unpacked copy, without the build folder: the extension finds the unpacked library by its
# RUNPATH, quomc.sim the unpacked quomc-sim through QUOMC_SIM (it names /usr/bin/quomc-sim).
export PYTHONPATH=$root/$site QUOMC_SIM=$root/usr/bin/quomc-sim
unset LD_LIBRARY_PATH
grep -qx 'SIM = "/usr/bin/quomc-sim"' "$root/$site/quomc/_location.py" || fail "_location.py: $(cat "$root/$site/quomc/_location.py")"
cd "$work"
/usr/bin/python3 - "$root" >"$work/import.out" 2>&1 <<'PYTHON' || fail "import from the unpacked copy: $(cat "$work/import.out")"
import sys

import numpy
import quomc
import quomc.sim

assert quomc.__file__.startswith(sys.argv[1]), quomc.__file__
with quomc.sim.VirtualRobot() as device, quomc.Robot(device) as robot:
    assert robot.name == "Scribbler Sim"
    assert numpy.asarray(robot.take_picture()).shape == (192, 256, 3)
PYTHON
echo "ok: the unpacked package imports and drives the unpacked virtual robot"

cp "$source/examples/python/test_avoid.py" "$work/"
/usr/bin/python3 -m pytest -q -p no:cacheprovider test_avoid.py >"$work/pytest.out" 2>&1 ||
  fail "a student's tests with the unpacked fixtures: $(cat "$work/pytest.out")"
echo "ok: a student's tests pass under plain pytest with the unpacked package's fixtures"

# What the package says of itself, and what comes with it.
# (sed reads the whole description: head would leave dpkg-deb to a broken pipe, which pipefail
# counts as the test's failure.)
summary=$(dpkg-deb -f "$deb" Description | sed -n 1p)
[ "$summary" = "Drive a Scribbler robot with the Vimbo board from Python, real or virtual" ] ||
  fail "python3-quomc's summary: $summary"
built_for=$(/usr/bin/python3 -c 'import sys; print(f"{sys.version_info[0]}.{sys.version_info[1]}")')
grep -qx "Requires-Python: ==$built_for.\*" "$root/$site/quomc-$version.dist-info/METADATA" ||
  fail "Requires-Python: $(grep Requires-Python "$root/$site/quomc-$version.dist-info/METADATA")"
for file in python.md examples/hello.py examples/test_avoid.py; do
  grep -qx "./usr/share/doc/python3-quomc/$file" <<<"$listing" || fail "python3-quomc lacks /usr/share/doc/python3-quomc/$file"
done
[ "$(/usr/bin/python3 -m quomc --version)" = "quomc $version" ] || fail "python3 -m quomc --version"
echo "ok: python3-quomc's summary, Requires-Python, documents and python3 -m quomc"

# Bytecode that a run as root leaves beside the modules goes with the package: its prerm
# removes it, so that no empty quomc/ stays behind to import.
dpkg-deb -e "$deb" "$work/control"
[ -x "$work/control/prerm" ] && [ -x "$work/control/postinst" ] || fail "python3-quomc has no prerm or postinst"
/usr/bin/python3 -m compileall -q "$root/$site/quomc" >/dev/null
[ -d "$root/$site/quomc/__pycache__" ] || fail "no bytecode was written to remove"
DPKG_ROOT=$root sh "$work/control/prerm" remove || fail "prerm remove failed"
[ ! -e "$root/$site/quomc/__pycache__" ] || fail "prerm left $site/quomc/__pycache__"
echo "ok: removing python3-quomc removes the bytecode a run left"
