#!/usr/bin/env bash
# Installs QuomC into a temporary prefix and builds examples/tour.c against the installed files
# the three ways a user would: pkg-config, a CMake project with find_package(QuomC), and plain
# -I -L. Each program, and the installed quomc tool, runs against the installed quomc-sim.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait; rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"
pc=$(find "$prefix" -name quomc.pc)
[ -n "$pc" ] || fail "no quomc.pc installed"
libdir=$(dirname "$(dirname "$pc")")
for file in include/QuomC.h include/quomc/robot.h include/quomc/picture.h bin/quomc bin/quomc-sim bin/quomc-grade share/man/man1/quomc.1.gz share/man/man1/quomc-sim.1.gz share/man/man1/quomc-grade.1.gz \
  share/man/man3/QuomC.3.gz share/man/man3/quomc_robot.3.gz share/man/man5/quomc-world.5.gz \
  share/quomc/worlds/maze.json; do
  [ -e "$prefix/$file" ] || fail "not installed: $file"
done
[ -e "$libdir/libQuomCDev.so" ] || fail "no libQuomCDev.so in $libdir"
[ -f "$libdir/cmake/QuomC/QuomCConfig.cmake" ] || fail "no QuomCConfig.cmake"
[ -f "$libdir/cmake/QuomC/QuomCConfigVersion.cmake" ] || fail "no QuomCConfigVersion.cmake"
grep -q "^prefix=$prefix\$" "$pc" || fail "quomc.pc does not name the prefix: $(cat "$pc")"

soname=$(readelf -d "$libdir/libQuomCDev.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libQuomCDev.so ] || fail "SONAME is '$soname'"
runpath=$(readelf -d "$prefix/bin/quomc" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = "\$ORIGIN/../lib" ] || fail "quomc's RUNPATH is '$runpath'"

worlds=$("$prefix/bin/quomc-sim" --list-worlds) || fail "quomc-sim --list-worlds failed"
[ "$(wc -l <<<"$worlds")" -ge 6 ] && grep -q '^maze ' <<<"$worlds" || fail "installed worlds: $worlds"
grep -q '"goals"' <<<"$("$prefix/bin/quomc-sim" --print-world maze)" || fail "--print-world maze, installed"

for page in "quomc" "quomc-sim" "quomc-grade" "3 QuomC" "3 quomc_robot" "5 quomc-world"; do
  # shellcheck disable=SC2086
  MANPATH=$prefix/share/man man -w $page >/dev/null 2>&1 || fail "man $page finds no page"
done

# The Python package, where the install says it put it; there it runs the installed quomc-sim.
python_dir=$(sed -n 's/^-- The Python package quomc is in //p' "$work/install.log")
if [ -n "$python_dir" ]; then
  case $python_dir in "$prefix"/lib/python3*/*-packages) ;; *) fail "the Python package went to $python_dir" ;; esac
  grep -qF "export PYTHONPATH=$python_dir" "$work/install.log" || fail "the install does not say to set PYTHONPATH: $(cat "$work/install.log")"
  env -u QUOMC_SIM PYTHONPATH="$python_dir" /usr/bin/python3 -c '
import quomc, quomc.sim
assert quomc.sim.sim_path().startswith(__import__("sys").argv[1]), quomc.sim.sim_path()
with quomc.sim.VirtualRobot() as device, quomc.Robot(device) as robot:
    assert robot.name == "Scribbler Sim"
' "$prefix" >"$work/python.out" 2>&1 || fail "the installed Python package: $(cat "$work/python.out")"
  echo "ok: the installed Python package runs the installed quomc-sim"
fi

# A staged install (DESTDIR, as packaging does) puts every file under the stage, names the real
# prefix in quomc.pc, and leaves ldconfig to the package.
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr/local >"$work/staged.log" 2>&1 || fail "staged install: $(cat "$work/staged.log")"
grep -q ldconfig "$work/staged.log" && fail "a staged install ran ldconfig"
staged_pc=$(find "$stage" -name quomc.pc)
[ -n "$staged_pc" ] && grep -q "^prefix=/usr/local\$" "$staged_pc" || fail "staged quomc.pc: $(cat "$staged_pc")"
[ -z "$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "a staged install wrote outside the stage's usr"

# Inside another project QuomC builds its library and programs, but no tests or benchmarks.
mkdir "$work/parent"
cat >"$work/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(Parent C CXX)
add_subdirectory("$source" quomc)
add_executable(parent_tour "$source/examples/tour.c")
target_link_libraries(parent_tour PRIVATE QuomC::QuomC)
CMAKE
cmake -S "$work/parent" -B "$work/parent/build" >"$work/parent.log" 2>&1 || fail "add_subdirectory: $(cat "$work/parent.log")"
grep -q "^QUOMC_TESTS:BOOL=OFF" "$work/parent/build/CMakeCache.txt" || fail "a subproject QuomC builds its tests"
grep -q "^QUOMC_BENCHMARKS:BOOL=OFF" "$work/parent/build/CMakeCache.txt" || fail "a subproject QuomC builds its benchmarks"

# Runs PROGRAM ARGS... against the installed virtual robot ({} is its device).
against_robot() {
  "$prefix/bin/quomc-sim" --fast -- "$@"
}

# check_tour HOW PROGRAM: the tour takes a while, so it runs beside the rest of the test, against
# a robot of its own; its verdict comes at the end.
tour_checks=()
check_tour() {
  local how=$1 program=$2
  (
    picture=$work/$how.jpg
    against_robot "$program" {} "$picture" >"$work/$how.out" 2>&1 || fail "$how: the tour failed: $(cat "$work/$how.out")"
    grep -q "Hello, I'm Scribbler Sim" "$work/$how.out" || fail "$how: no greeting"
    [ -s "$picture" ] || fail "$how: no picture"
    echo "ok: tour built with $how"
  ) &
  tour_checks+=($!)
}

export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror "$source/examples/tour.c" $(pkg-config --cflags --libs quomc) \
  -Wl,-rpath,"$libdir" -o "$work/tour-pkg-config" || fail "pkg-config build"
check_tour pkg-config "$work/tour-pkg-config"

mkdir "$work/consumer"
cp "$source/examples/tour.c" "$work/consumer/"
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(Tour C)
find_package(QuomC 0.1 REQUIRED)
add_executable(tour tour.c)
target_link_libraries(tour PRIVATE QuomC::QuomC)
CMAKE
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/consumer.log" 2>&1 ||
  fail "find_package(QuomC): $(cat "$work/consumer.log")"
cmake --build "$work/consumer/build" >>"$work/consumer.log" 2>&1 || fail "CMake build: $(cat "$work/consumer.log")"
check_tour find_package "$work/consumer/build/tour"

cc -Wall -Wextra -Werror -I"$prefix/include" "$source/examples/tour.c" -L"$libdir" -lQuomCDev -ljpeg \
  -Wl,-rpath,"$libdir" -o "$work/tour-plain" || fail "plain -I -L build"
check_tour "plain -I -L" "$work/tour-plain"

# A program of the robot handles builds from the installed <quomc/robot.h> alone, and drives two
# robots (here the same virtual robot twice).
# shellcheck disable=SC2046
cc -std=c11 -pedantic -Wall -Wextra -Werror "$source/examples/two_robots.c" $(pkg-config --cflags --libs quomc) \
  -Wl,-rpath,"$libdir" -o "$work/two_robots" || fail "pkg-config build of two_robots.c"
"$prefix/bin/quomc-sim" --fast --robots 2 -- "$work/two_robots" {robot1} {robot2} "$work/two" \
  >"$work/two.out" 2>&1 || fail "two_robots failed: $(cat "$work/two.out")"
[ -s "$work/two-1.jpg" ] && [ -s "$work/two-2.jpg" ] || fail "two_robots saved no pictures: $(cat "$work/two.out")"
echo "ok: two_robots built from the installed quomc/robot.h"

# The installed tool finds the installed library by itself.
name=$(env -u LD_LIBRARY_PATH "$prefix/bin/quomc-sim" -- "$prefix/bin/quomc" {} name 2>/dev/null | tail -n 1)
[ "$name" = "Scribbler Sim" ] || fail "installed quomc printed '$name'"
echo "ok: the installed quomc runs"

for check in "${tour_checks[@]}"; do
  wait "$check" || exit 1
done
