#!/usr/bin/env bash
# What `make demo` builds, the target `programs`, holds every file the build makes for
# `cmake --install`, and the README's Python example runs with that and nothing more.
#   demo_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -f "$build/build.ninja" ] || { echo "skipped: the build folder was not made by Ninja"; exit 0; }
# Installed from the build folder: the files the install scripts copy from it.
find "$build" -name cmake_install.cmake -exec grep -ohE "\"$build/[^\"]+\"" {} + | tr -d '"' |
  sed "s|^$build/||" | sort -u >"$work/installed"
ninja -C "$build" -t targets all | sed 's/: [^:]*$//' | sort -u >"$work/made"
# Every file the programs target depends on, however indirectly.
ninja -C "$build" -t graph programs | grep -oE 'label="[^"]+"' | sed 's/^label="//; s/"$//' |
  sed "s|^$build/||" | sort -u >"$work/programs"
# Of those, the ones a build rule makes (the rest are written by the configure step).
comm -12 "$work/installed" "$work/made" >"$work/needed"
grep -q 'python/quomc/_quomc' "$work/needed" || fail "the Python extension is not among the installed files"
missing=$(comm -23 "$work/needed" "$work/programs")
[ -z "$missing" ] || fail "installed, but not built by the programs target: $missing"
echo "ok: the programs target builds all $(wc -l <"$work/needed") installed files the build makes"

# The README's Python example, word for word, from a folder that holds build/ and examples/.
command=$(grep -m1 '^PYTHONPATH=build/python ./build/bin/quomc-sim' "$source/README.md") ||
  fail "README.md has no Python example run against the virtual robot"
ln -s "$build" "$work/build"
ln -s "$source/examples" "$work/examples"
output=$(cd "$work" && bash -c "$command" 2>&1) || fail "the README's Python example: $output"
grep -qx "My robot is Scribbler Sim" <<<"$output" || fail "the README's Python example said: $output"
echo "ok: the README's Python example runs after the programs target"
