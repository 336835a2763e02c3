# A single-node Slurm cluster of one's own, for a test or a benchmark to source: munged,
# slurmctld and slurmd on free ports, with every file under one folder, and SLURM_CONF set for
# sbatch and squeue. Nothing of the machine's own Slurm, if it has one, is touched.
#   start_cluster FOLDER   0 when the cluster is up; else 1, with the reason in cluster_problem
#   stop_cluster           ends the daemons that start_cluster started
cluster_pids=()
cluster_problem=""

cluster_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_cluster() {
  local folder=$1 daemon user host
  for daemon in munged slurmctld slurmd sbatch squeue sinfo; do
    if ! command -v "$daemon" >/dev/null; then
      cluster_problem="no $daemon (Debian's munge, slurmctld, slurmd and slurm-client)"
      return 1
    fi
  done
  mkdir -p "$folder/munge" "$folder/state" "$folder/spool"
  chmod 700 "$folder/munge"
  head -c 1024 /dev/urandom >"$folder/munge/munge.key"
  chmod 400 "$folder/munge/munge.key"
  if ! munged --force --socket="$folder/munge/socket" --key-file="$folder/munge/munge.key" \
    --pid-file="$folder/munge/pid" --log-file="$folder/munge/log" --seed-file="$folder/munge/seed"; then
    cluster_problem="munged does not start: $(tail -n 2 "$folder/munge/log" 2>/dev/null)"
    return 1
  fi
  cluster_pids+=("$(cat "$folder/munge/pid")")
  user=$(id -un)
  host=$(hostname)
  cat >"$folder/slurm.conf" <<CONF
ClusterName=quomc$$
SlurmctldHost=$host
SlurmctldPort=$(cluster_free_port)
SlurmdPort=$(cluster_free_port)
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$folder/munge/socket
CredType=cred/munge
StateSaveLocation=$folder/state
SlurmdSpoolDir=$folder/spool
SlurmctldPidFile=$folder/slurmctld.pid
SlurmdPidFile=$folder/slurmd.pid
SlurmctldLogFile=$folder/slurmctld.log
SlurmdLogFile=$folder/slurmd.log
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
  export SLURM_CONF=$folder/slurm.conf
  slurmctld -D -f "$SLURM_CONF" >"$folder/slurmctld.out" 2>&1 &
  cluster_pids+=($!)
  slurmd -D -f "$SLURM_CONF" >"$folder/slurmd.out" 2>&1 &
  cluster_pids+=($!)
  for _ in $(seq 100); do
    sinfo -h -o %t 2>/dev/null | grep -qx idle && return 0
    sleep 0.2
  done
  cluster_problem="the cluster does not come up: $(tail -n 3 "$folder/slurmctld.log" "$folder/slurmd.log" 2>/dev/null | tr '\n' ' ')"
  return 1
}

stop_cluster() {
  local pid
  for pid in "${cluster_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${cluster_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  done
  cluster_pids=()
}
