#!/usr/bin/env bash
# quomc-grade --slurm against a real single-node Slurm cluster that this test starts and stops
# itself: munged, slurmctld and slurmd of its own, on free ports, with every file in a scratch
# folder. The gradebook from the cluster must equal the local one. Skips (status 77) with the
# reason when the cluster cannot start here.
#   slurm_test.sh QUOMC-GRADE FIXTURES BUILD-DIR
set -uo pipefail
grade=$1 fixtures=$2 build=$3
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
failures=0

work=$(mktemp -d "${TMPDIR:-/tmp}/quomc-slurm.XXXXXX")
# shellcheck source=../support/slurm_cluster.sh
. "$(dirname "$0")/../support/slurm_cluster.sh"
trap 'stop_cluster; rm -rf "$work"' EXIT
start_cluster "$work" || skip "$cluster_problem"

export PKG_CONFIG_PATH=$build/pkgconfig PYTHONPATH=$build/python PYTHONDONTWRITEBYTECODE=1
options=(--exercise "$fixtures/strip.json" --submissions "$fixtures/class" --max-seconds 4
  --output-limit 100000)
"$grade" "${options[@]}" --out "$work/local" >"$work/local.out" 2>&1 ||
  fail "the local grading failed: $(cat "$work/local.out")"
"$grade" "${options[@]}" --out "$work/cluster" --slurm --partition grade --runs-per-task 3 \
  >"$work/cluster.out" 2>&1 || fail "the grading on Slurm failed: $(cat "$work/cluster.out")"
grep -q "in job array" "$work/cluster.out" || fail "no job array was submitted: $(cat "$work/cluster.out")"
tasks=$(ls "$work/cluster/slurm"/task-*.out 2>/dev/null | wc -l)
[ "$tasks" -eq 3 ] || fail "7 runs at 3 a task make 3 tasks, not $tasks"
cmp -s "$work/local/gradebook.csv" "$work/cluster/gradebook.csv" ||
  fail "the gradebooks differ: $(diff "$work/local/gradebook.csv" "$work/cluster/gradebook.csv")"
[ -s "$work/cluster/students/ada.html" ] || fail "no page for ada from the cluster's runs"

[ "$failures" -eq 0 ] && echo "ok: the gradebook from Slurm equals the local one ($tasks tasks)"
[ "$failures" -eq 0 ]
