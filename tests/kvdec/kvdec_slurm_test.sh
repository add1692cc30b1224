#!/bin/bash
# The Slurm batch script on a real Slurm: munged, slurmctld and slurmd
# started here on a one-node configuration in the work folder (their own
# ports, sockets, state and logs), the script submitted as an array of 4
# tasks with sbatch --wait; the union of the tasks' outputs must be one
# local batch run's, byte for byte, and their reports must list every clip
# once. Everything started is stopped at the end, on failure too. Skipped
# (77) only when not root and Slurm cannot be started.
#   kvdec_slurm_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
kvdec=$build/kvdec
here=$(dirname "$(realpath "$0")")
# shellcheck source=SCRIPTDIR/../checks.sh
source "$here/../checks.sh"
# shellcheck source=SCRIPTDIR/batch_fixtures.sh
source "$here/batch_fixtures.sh"
enter_work_folder kvdec-slurm-test
chmod 755 "$work" # munged wants the way to its socket open to every user

pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

cannot_start() { # WHY
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIP: Slurm cannot be started here without root ($1)"
        exit 77
    fi
    echo "FAIL: $1"
    for log in "$work"/slurm/*.log; do [ -f "$log" ] && { echo "--- $log"; tail -20 "$log"; }; done
    exit 1
}
for tool in munged slurmctld slurmd sbatch sinfo; do
    command -v "$tool" >/dev/null || cannot_start "$tool is not installed (./dev setup installs slurm-wlm and munge)"
done

s=$work/slurm
mkdir -p "$s/state" "$s/spool"
dd if=/dev/urandom of="$s/munge.key" bs=1024 count=1 2>/dev/null
chmod 400 "$s/munge.key"
munged -F -f --key-file="$s/munge.key" --socket="$s/munge.sock" --pid-file="$s/munged.pid" \
    --log-file="$s/munged.log" --seed-file="$s/munged.seed" >"$s/munged.out" 2>&1 &
pids+=($!)
# Waits for the daemons end as soon as they are up; the bounds (a minute)
# only keep one that never comes up from holding the test.
for _ in $(seq 1 600); do [ -S "$s/munge.sock" ] && break; sleep 0.1; done
[ -S "$s/munge.sock" ] || cannot_start "munged did not start"

# Ports of our own, so that another Slurm on this machine is left alone.
port=$((20000 + RANDOM % 20000))
node=$(hostname -s)
cat >"$s/slurm.conf" <<CONF
ClusterName=kvtest
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$s/munge.sock
SlurmctldPort=$port
SlurmdPort=$((port + 1))
StateSaveLocation=$s/state
SlurmdSpoolDir=$s/spool
SlurmctldPidFile=$s/slurmctld.pid
SlurmdPidFile=$s/slurmd.pid
SlurmctldLogFile=$s/slurmctld.log
SlurmdLogFile=$s/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=$node NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=kvtest Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$s/slurm.conf
slurmctld -D -f "$SLURM_CONF" >"$s/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$node" >"$s/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 600); do
    [ "$(sinfo -h -o %T 2>/dev/null)" = idle ] && break
    sleep 0.1
done
[ "$(sinfo -h -o %T 2>/dev/null)" = idle ] || cannot_start "the node did not come up: $(sinfo 2>&1 | tail -1)"

make_archive "$work/src" "$build/kvmux"
"$kvdec" -q --out-dir local --as mkv,png --report local.jsonl "$work/src" 2>/dev/null

KVDEC=$kvdec KVDEC_AS=mkv,png KVDEC_OPTIONS=--checksums timeout 120 \
    sbatch --wait --array=0-3 --cpus-per-task=1 -o "$s/task-%a.log" \
    "$source_dir/scripts/kvdec-slurm.sbatch" "$work/out" "$work/src" >"$s/sbatch.out" 2>&1
rc=$?
# A task ends as kvdec does: the shards with the damaged and refused clips exit 3 and 1.
check "sbatch --wait: the array ran, some tasks reporting failed clips ($rc)" [ "$rc" -ne 0 ]
check "four tasks, four reports" eval '[ "$(ls out/kvdec-reports/shard-*.jsonl | wc -l)" -eq 4 ]'
check "every task logged its shard" eval 'for k in 0 1 2 3; do grep -q "shard $k/4" "$s/task-$k.log" || exit 1; done'
check "the union of the tasks' outputs is one local run's" \
    diff -r --exclude=kvdec-reports local out
python3 - "$work/local.jsonl" out/kvdec-reports/shard-*.jsonl <<'PY'
import json, sys
local = {}
for line in open(sys.argv[1]):
    o = json.loads(line)
    if not o.get("summary"):
        local[o["source"]] = o
seen = {}
shards = set()
for report in sys.argv[2:]:
    for line in open(report):
        o = json.loads(line)
        if o.get("summary"):
            shards.add(o["shard"])
            continue
        seen[o["source"]] = seen.get(o["source"], 0) + 1
        want = local[o["source"]]
        same = lambda k: o.get(k) == want.get(k)
        if not all(same(k) for k in ("status", "frames", "failures", "audio_streams", "source_bytes")):
            sys.exit(f"{o['source']}: the task's report differs from the local run's")
        if [x["bytes"] for x in o["outputs"]] != [x["bytes"] for x in want["outputs"]]:
            sys.exit(f"{o['source']}: output sizes differ")
if sorted(seen) != sorted(local) or any(n != 1 for n in seen.values()):
    sys.exit(f"clips in the merged report: {seen}")
if shards != {"0/4", "1/4", "2/4", "3/4"}:
    sys.exit(f"shards: {shards}")
PY
check "the merged report lists every clip once, as the local run counts it" [ $? -eq 0 ]

# Submitted again from a checkout, with no kvdec on PATH and fewer tasks
# (every other index, 0-2:2): the script takes build/host/kvdec of the
# checkout it was submitted from, task 0 removes the larger array's reports,
# and the partial and failed clips are what they were, the rest skipped.
mkdir -p checkout/scripts checkout/build/host
cp "$source_dir/scripts/kvdec-slurm.sbatch" checkout/scripts/
printf '#!/bin/sh\necho "$0" >>%s\nexec %s "$@"\n' "$work/used.log" "$kvdec" >checkout/build/host/kvdec
chmod +x checkout/build/host/kvdec
env -u KVDEC PATH=/usr/bin:/bin:/usr/sbin:/sbin KVDEC_AS=mkv,png timeout 120 \
    sbatch --wait --array=0-2:2 --cpus-per-task=1 -o "$s/again-%a.log" \
    "$work/checkout/scripts/kvdec-slurm.sbatch" "$work/out" "$work/src" >"$s/sbatch-again.out" 2>&1
rc=$?
check "again from a checkout: the array ran, a task with the partial clip exits 3 ($rc)" [ "$rc" -ne 0 ]
check "again from a checkout: build/host/kvdec of the checkout ran ($(cat "$s"/again-*.log | head -3))" \
    grep -q "checkout/build/host/kvdec" used.log
check "again: two reports, this array's" eval '[ "$(ls out/kvdec-reports | tr "\n" " ")" = "shard-0.jsonl shard-1.jsonl " ]'
check "again: task 2 of 0-2:2 is shard 1/2" grep -q '"summary":true,"shard":"1/2"' out/kvdec-reports/shard-1.jsonl
python3 - "$work/local.jsonl" out/kvdec-reports/shard-*.jsonl <<'PY'
import json, sys
local = {}
for line in open(sys.argv[1]):
    o = json.loads(line)
    if not o.get("summary"):
        local[o["source"]] = o
seen = {}
for report in sys.argv[2:]:
    for line in open(report):
        o = json.loads(line)
        if o.get("summary"):
            continue
        seen[o["source"]] = seen.get(o["source"], 0) + 1
        want = local[o["source"]]
        status = want["status"] if want["status"] in ("partial", "failed") else "skipped"
        if o["status"] != status:
            sys.exit(f"{o['source']}: {o['status']}, not {status}")
        if status == "partial" and o["frames"] != want["frames"]:
            sys.exit(f"{o['source']}: the partial clip's counts differ")
if sorted(seen) != sorted(local) or any(n != 1 for n in seen.values()):
    sys.exit(f"clips in the merged report: {seen}")
PY
check "again: the merged report lists every clip once, partial and failed clips as before" [ $? -eq 0 ]

stop_all
check "munged, slurmctld and slurmd are stopped" \
    eval '! pgrep -f "$s/" >/dev/null'
report
