#!/bin/bash
# Converts an archive of clips on a Slurm cluster: every task of the job
# array runs the same kvdec command and takes its share of the sorted clip
# list (--shard auto reads SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT).
# OUT_DIR and the inputs must be on a file system every node sees.
#
#   sbatch --array=0-15 scripts/kvdec-slurm.sbatch OUT_DIR INPUT...
#   cat OUT_DIR/kvdec-reports/*.jsonl > report.jsonl     # one report of every clip
#
# Run it again after a failure or a cancelled task: clips whose outputs are
# all there are skipped, the rest (partial and failed clips too) converted.
# Each task K of N writes OUT_DIR/kvdec-reports/shard-K.jsonl; task 0 removes
# the reports of shards N and up that an earlier, larger array left. Each
# task exits as kvdec does (0: every frame decoded, 3: some frames or clips
# failed, 1: nothing done).
# Settings from the environment (sbatch passes it on):
#   KVDEC          the kvdec program (default: build/host/kvdec of the checkout
#                  the submitted script lies in, else kvdec on PATH)
#   KVDEC_AS       the outputs of each clip (default: mkv; e.g. mkv,png)
#   KVDEC_REPORTS  where each task writes its report (default: OUT_DIR/kvdec-reports)
#   KVDEC_OPTIONS  more kvdec options, e.g. "--checksums --format yuy2"
#SBATCH --job-name=kvdec
#SBATCH --array=0-3
#SBATCH --cpus-per-task=8
#SBATCH --output=kvdec-%A_%a.log
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: sbatch --array=0-N scripts/kvdec-slurm.sbatch OUT_DIR INPUT..." >&2
    exit 2
fi
out=$1
shift
if [ -n "${KVDEC:-}" ]; then
    kvdec=$KVDEC
else
    # sbatch runs a copy of the script; Slurm knows where the submitted one lies.
    script=$0
    if [ -n "${SLURM_JOB_ID:-}" ] && command -v scontrol >/dev/null; then
        submitted=$(scontrol show job "$SLURM_JOB_ID" 2>/dev/null | sed -n 's/^ *Command=//p' | head -1)
        [ -f "$submitted" ] || submitted=${submitted%% *}
        [ -f "$submitted" ] && script=$submitted
    fi
    here=$(dirname "$(realpath "$script")")
    kvdec=kvdec
    [ -x "$here/../build/host/kvdec" ] && kvdec=$(realpath "$here/../build/host")/kvdec
fi
# This task's shard K of N, as kvdec --shard auto reads it.
k=0
n=1
if [ -n "${SLURM_ARRAY_TASK_ID:-}" ]; then
    k=$(((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0}) / ${SLURM_ARRAY_TASK_STEP:-1}))
    n=${SLURM_ARRAY_TASK_COUNT:-1}
fi
reports=${KVDEC_REPORTS:-$out/kvdec-reports}
mkdir -p "$reports"
if [ "$k" -eq 0 ]; then
    for r in "$reports"/shard-*.jsonl; do
        m=${r##*/shard-}
        m=${m%.jsonl}
        case $m in '' | *[!0-9]*) continue ;; esac
        if [ "$m" -ge "$n" ]; then rm -f "$r"; fi
    done
fi
# shellcheck disable=SC2086
exec "$kvdec" --out-dir "$out" --as "${KVDEC_AS:-mkv}" --shard auto \
    --jobs "${SLURM_CPUS_PER_TASK:-8}" --report "$reports/shard-$k.jsonl" \
    ${KVDEC_OPTIONS:-} -- "$@"
