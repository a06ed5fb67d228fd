#!/bin/sh
# make check-cluster: brings up a one-node Slurm on this machine (Debian's
# slurm-wlm and munge; needs root), runs workflow/Snakefile through the
# shipped profile (workflow/profiles/slurm), compares the result with one
# run, then scancels a job and checks that the workflow ends with a failure
# instead of waiting for ever. Everything it starts it stops.
#   tests/cluster/check_slurm.sh <folder of the built tools> <scratch folder>
set -u
bin=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)/run.$$
mkdir -p "$work"
[ "$(id -u)" -eq 0 ] || { echo "check-cluster starts slurmctld, slurmd and munged: run it as root"; exit 1; }
"$root/scripts/ensure-deps.sh" cluster || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

host=$(hostname -s)
conf="$work/slurm"
mkdir -p "$conf/spool" "$conf/state" "$conf/log"
memory=$(awk '/MemTotal/ {print int($2 / 1024 / 2)}' /proc/meminfo)
cat >"$conf/slurm.conf" <<CONF
ClusterName=sieves-check
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
StateSaveLocation=$conf/state
SlurmdSpoolDir=$conf/spool
SlurmctldPidFile=$conf/slurmctld.pid
SlurmdPidFile=$conf/slurmd.pid
SlurmctldLogFile=$conf/log/slurmctld.log
SlurmdLogFile=$conf/log/slurmd.log
SlurmctldPort=16817
SlurmdPort=16818
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MinJobAge=600
SlurmdTimeout=60
NodeName=$host CPUs=$(nproc) RealMemory=$memory State=UNKNOWN
PartitionName=check Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$conf/slurm.conf"

# munge: a key of this run's own, a daemon of its own socket.
munge_dir="$work/munge"
mkdir -p "$munge_dir"
chmod 700 "$munge_dir"
dd if=/dev/urandom of="$munge_dir/munge.key" bs=1024 count=1 2>/dev/null
chmod 400 "$munge_dir/munge.key"
munged --force --key-file="$munge_dir/munge.key" --socket="$munge_dir/socket" \
  --pid-file="$munge_dir/munged.pid" --log-file="$munge_dir/munged.log" --seed-file="$munge_dir/seed" ||
  { echo "munged did not start"; exit 1; }
printf 'AuthInfo=socket=%s\n' "$munge_dir/socket" >>"$conf/slurm.conf"

stop_all() {
  for pidfile in "$conf/slurmd.pid" "$conf/slurmctld.pid" "$munge_dir/munged.pid"; do
    [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
  done
  sleep 1
}
trap stop_all EXIT

slurmctld -f "$conf/slurm.conf" || { echo "slurmctld did not start"; cat "$conf/log/slurmctld.log"; exit 1; }
slurmd -f "$conf/slurm.conf" || { echo "slurmd did not start"; cat "$conf/log/slurmd.log"; exit 1; }
up=0
for _ in $(seq 60); do
  sinfo -h -o '%T' 2>/dev/null | grep -q '^idle' && { up=1; break; }
  sleep 1
done
[ "$up" -eq 1 ] || { echo "the node did not come up"; sinfo; cat "$conf/log/slurmd.log"; exit 1; }
echo "one-node Slurm up on $host"

# The examples many times over: some parts to run.
hits="$work/hits.txt"
for copy in $(seq 40); do
  awk -v c="$copy" 'BEGIN { FS = OFS = "\t" } NF >= 3 { $3 = $3 "_" c } { print }' "$root/examples/hits.txt"
done >"$hits"
"$bin/hitsieve" -o "$work/whole.txt" "$hits" >/dev/null || fail "one run failed"

# 1. A clean run through the profile gives one run's data.
run="$work/clean"
mkdir -p "$run"
if timeout 900 snakemake -s "$root/workflow/Snakefile" --profile "$root/workflow/profiles/slurm" --directory "$run" \
  --config bin="$bin" hits="$hits" parts=4 out=out >"$run.log" 2>&1; then
  cmp -s "$run/out/hitsieve.txt" "$work/whole.txt" || fail "through Slurm: the joined data differs from one run"
  grep -q "Trying to restart" "$run.log" && fail "through Slurm: a job of a clean run failed and was run again"
  ls "$run/out/logs/" | grep -q 'slurm-' || fail "Slurm's own output is not under out=/logs"
  [ -e "$run/results" ] && fail "something written under results/ despite out="
else
  fail "the workflow failed through Slurm"
  tail -n 40 "$run.log"
fi

# 2. A job that scancel ends: the workflow must fail, not hang.
fake="$work/fake-bin"
mkdir -p "$fake"
cat >"$fake/hitsieve" <<SH
#!/bin/sh
case "\$*" in *"-part 2/4"*) echo "\$SLURM_JOB_ID" >"$work/sleeping-job"; exec sleep 3000 ;; esac
exec "$bin/hitsieve" "\$@"
SH
chmod +x "$fake/hitsieve"
run="$work/cancelled"
mkdir -p "$run"
timeout 900 snakemake -s "$root/workflow/Snakefile" --profile "$root/workflow/profiles/slurm" --directory "$run" \
  --restart-times 0 --config bin="$fake" hits="$hits" parts=4 out=out >"$run.log" 2>&1 &
smk=$!
job=""
for _ in $(seq 300); do
  [ -s "$work/sleeping-job" ] && { job=$(cat "$work/sleeping-job"); break; }
  sleep 1
done
if [ -z "$job" ]; then
  fail "no filter job to cancel was seen"
else
  scancel "$job"
  echo "cancelled Slurm job $job"
fi
wait "$smk"
status=$?
if [ "$status" -eq 0 ]; then
  fail "the workflow ended with status 0 after a job was cancelled"
elif [ "$status" -eq 124 ]; then
  fail "the workflow hung after a job was cancelled (stopped after 900 s)"
fi
[ -e "$run/out/hitsieve.txt" ] && fail "a result was made although a part was cancelled"
squeue -h -o '%i' | xargs -r scancel

# The daemons read their pid files from $work: stop them before it goes.
stop_all
trap - EXIT
[ "$failures" -eq 0 ] && echo "check-cluster: all checks passed" && rm -rf "$work"
exit "$failures"
