#!/usr/bin/env bash
# Every C program in the tutorial is a file under examples/, word for word, and each runs
# against the virtual robot with the output the tutorial shows.
#   tutorial_test.sh SOURCE_DIR EXAMPLES_BUILD_DIR QUOMC_SIM
set -uo pipefail
source=$1
built=$2
sim=$3
tutorial=$source/docs/tutorial.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Splits the tutorial's ```c blocks into work/block-N.c.
awk -v dir="$work" '
  /^```c$/ { inside = 1; n++; next }
  /^```/ && inside { inside = 0; next }
  inside { print > (dir "/block-" n ".c") }
' "$tutorial"
programs=()
for block in "$work"/block-*.c; do
  [ -e "$block" ] || { fail "the tutorial has no C program"; break; }
  file=$(sed -n '1s|^/\* \(examples/[a-z_]*\.c\):.*|\1|p' "$block")
  if [ -z "$file" ]; then
    fail "a C program in the tutorial does not start with /* examples/NAME.c: */: $(head -1 "$block")"
    continue
  fi
  cmp -s "$block" "$source/$file" || fail "the tutorial's $file differs from the file: $(diff "$block" "$source/$file")"
  programs+=("$(basename "$file" .c)")
done

# program | arguments after the device | lines its output must have
expected() {
  case $1 in
    hello) echo "My robot is Scribbler Sim" ;;
    sensors) printf '%s\n' "light: left 272, center 218, right 260" \
      "obstacle: left 1574, middle 0, right 0" "line: left 1, right 1" ;;
    picture) echo "saved $work/arena.jpg (256 x 192)" ;;
    *) return 1 ;;
  esac
}

for program in "${programs[@]}"; do
  if ! lines=$(expected "$program"); then
    fail "no expected output for examples/$program.c in this test"
    continue
  fi
  "$sim" -- "$built/$program" {} "$work/arena.jpg" >"$work/out" 2>&1
  status=$?
  [ "$status" -eq 0 ] || fail "$program ended with status $status: $(cat "$work/out")"
  while IFS= read -r line; do
    grep -qxF "$line" "$work/out" || fail "$program did not print '$line': $(cat "$work/out")"
  done <<<"$lines"
  echo "ok: $program"
done
[ -s "$work/arena.jpg" ] || fail "the picture example saved no picture"

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
