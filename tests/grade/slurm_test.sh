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

for daemon in munged slurmctld slurmd sbatch squeue sinfo; do
  command -v "$daemon" >/dev/null || skip "no $daemon (Debian's munge, slurmctld, slurmd, slurm-client)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quomc-slurm.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

mkdir -p "$work/munge" "$work/state" "$work/spool"
chmod 700 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
munged --force --socket="$work/munge/socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/pid" --log-file="$work/munge/log" --seed-file="$work/munge/seed" ||
  skip "munged does not start: $(tail -n 2 "$work/munge/log" 2>/dev/null)"
pids+=("$(cat "$work/munge/pid")")

user=$(id -un)
host=$(hostname)
cat >"$work/slurm.conf" <<CONF
ClusterName=quomc$$
SlurmctldHost=$host
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=$host CPUs=$(nproc) State=UNKNOWN
PartitionName=grade Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >"$work/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  sinfo -h -o %t 2>/dev/null | grep -qx idle && break
  sleep 0.2
done
sinfo -h -o %t 2>/dev/null | grep -qx idle ||
  skip "the cluster does not come up: $(tail -n 3 "$work/slurmctld.log" "$work/slurmd.log" 2>/dev/null | tr '\n' ' ')"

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
