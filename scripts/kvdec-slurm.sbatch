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
# all there are skipped, the rest converted. Each task exits as kvdec does
# (0: every frame decoded, 3: some frames or clips failed, 1: nothing done).
# Settings from the environment (sbatch passes it on):
#   KVDEC          the kvdec program (default: kvdec on PATH)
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
reports=${KVDEC_REPORTS:-$out/kvdec-reports}
mkdir -p "$reports"
# shellcheck disable=SC2086
exec "${KVDEC:-kvdec}" --out-dir "$out" --as "${KVDEC_AS:-mkv}" --shard auto \
    --jobs "${SLURM_CPUS_PER_TASK:-8}" --report "$reports/shard-${SLURM_ARRAY_TASK_ID:-0}.jsonl" \
    ${KVDEC_OPTIONS:-} -- "$@"
