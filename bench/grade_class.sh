#!/usr/bin/env bash
# The class benchmark: the 30 submissions of bench/class (C and Python, a few that crash, hang,
# fork or do not build) on 4 sample worlds with 3 seeds each, 360 runs, graded by quomc-grade at
# --speed max. Rows, each beside its goal:
#   the whole grading's wall time                          goal: at most 60 s
#   grading again with nothing changed                     goal: at most 2 s
#   a second grading from nothing gives the same gradebook goal: identical
#   the same runs on a single-node Slurm cluster           goal: at most twice the local time
# (skipped with the reason where the cluster cannot start).
#   bench/grade_class.sh BUILD-DIR [SECONDS [SPEED]]   SECONDS: --max-seconds of a world without
#   its own (default 60); SPEED: --speed (default max)
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-60}
speed=${3:-max}
here=$(cd "$(dirname "$0")" && pwd)
grade=$build/bin/quomc-grade
work=$(mktemp -d "${TMPDIR:-/tmp}/quomc-grade-bench.XXXXXX")
export PKG_CONFIG_PATH=$build/pkgconfig PYTHONPATH=$build/python PYTHONDONTWRITEBYTECODE=1
options=(--exercise corridor --exercise maze --exercise line-track --exercise seek-light
  --submissions "$here/class" --seeds 1-3 --speed "$speed" --max-seconds "$seconds")

# shellcheck source=../tests/support/slurm_cluster.sh
. "$here/../tests/support/slurm_cluster.sh"
trap 'stop_cluster; rm -rf "$work"' EXIT

timed() {  # timed OUT: seconds of wall time of one grading into OUT
  local start end
  start=$(date +%s.%N)
  "$grade" "${options[@]}" --out "$1" >"$1.log" 2>&1 || echo "grading into $1 failed: $(tail -n 3 "$1.log")" >&2
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

row() { printf '%-46s %10s   goal: %s   %s\n' "$1" "$2" "$3" "$4"; }
holds() { [ "$(echo "$1" | bc)" -eq 1 ] && echo "holds" || echo "MISSED"; }

first=$(timed "$work/first")
row "360 runs, graded" "${first} s" "at most 60 s" "$(holds "$first <= 60")"
again=$(timed "$work/first")
row "grading again, nothing changed" "${again} s" "at most 2 s" "$(holds "$again <= 2")"
timed "$work/second" >/dev/null
if cmp -s "$work/first/gradebook.csv" "$work/second/gradebook.csv"; then
  row "a second grading's gradebook" "same" "identical" "holds"
else
  row "a second grading's gradebook" "differs" "identical" "MISSED"
  diff "$work/first/gradebook.csv" "$work/second/gradebook.csv" | head -n 10
fi
if start_cluster "$work/cluster"; then
  options+=(--slurm --partition grade)
  on_slurm=$(timed "$work/slurm")
  row "the same runs on Slurm" "${on_slurm} s" "at most twice local" "$(holds "$on_slurm <= 2 * $first")"
  cmp -s "$work/first/gradebook.csv" "$work/slurm/gradebook.csv" || echo "the Slurm gradebook differs" >&2
else
  row "the same runs on Slurm" "skipped" "at most twice local" "($cluster_problem)"
fi
echo "statuses:"; cut -d, -f11 "$work/first/gradebook.csv" | tail -n +2 | sort | uniq -c
