#!/bin/bash
# Converts an archive of clips in N shards run by GNU parallel: on this
# machine, or over ssh on other hosts that see the same files and have
# kvdec (each host runs kvdec --shard K/N on its share of the sorted list).
#
#   scripts/kvdec-parallel.sh OUT_DIR INPUT...                           # 4 shards here
#   SHARDS=16 scripts/kvdec-parallel.sh -S 8/host1,8/host2 OUT_DIR INPUT...  # over ssh
#   cat OUT_DIR/kvdec-reports/*.jsonl > report.jsonl
#
# The same thing written out, for a shell of your own:
#   parallel -j4 kvdec --out-dir OUT --shard {}/4 --jobs 2 --report OUT/kvdec-reports/shard-{}.jsonl \
#       -- ARCHIVE ::: 0 1 2 3
#   parallel -S host1,host2 --workdir . ...                     # the same over ssh
#
# -S HOSTS is passed to parallel's --sshlogin (N/host runs N shards at once
# there; ':' is this machine). Paths must be the same on every host (a shared
# file system); give absolute ones. Run it again to finish what a failure or
# a lost host left: clips whose outputs all exist are skipped, partial and
# failed clips converted again. Each run's reports replace the last run's.
# Settings from the environment:
#   SHARDS         the number of shards (default 4)
#   KVDEC          the kvdec program (default: build/host/kvdec of the checkout
#                  this script lies in, else kvdec on PATH of each host)
#   KVDEC_AS       the outputs of each clip (default mkv)
#   KVDEC_JOBS     --jobs of each shard (default 2)
#   KVDEC_REPORTS  where each shard writes its report (default: OUT_DIR/kvdec-reports)
#   KVDEC_OPTIONS  more kvdec options, e.g. --checksums
# The exit status is the highest of the shards' (0, 3 some frames or clips
# failed, 1; 1 too for a shard that wrote no report).
set -euo pipefail
here=$(dirname "$(realpath "$0")")
if [ -n "${KVDEC:-}" ]; then
    kvdec=$KVDEC
elif [ -x "$here/../build/host/kvdec" ]; then
    kvdec=$(realpath "$here/../build/host")/kvdec
else
    kvdec=kvdec
fi
hosts=()
if [ "${1:-}" = "-S" ]; then
    hosts=(--sshlogin "$2")
    shift 2
fi
if [ $# -lt 2 ]; then
    echo "usage: scripts/kvdec-parallel.sh [-S HOSTS] OUT_DIR INPUT..." >&2
    exit 2
fi
out=$1
shift
shards=${SHARDS:-4}
reports=${KVDEC_REPORTS:-$out/kvdec-reports}
mkdir -p "$reports"
# An earlier run's reports (of more shards, say) would list clips twice.
rm -f "$reports"/shard-*.jsonl
status=0
# shellcheck disable=SC2086
parallel --will-cite -q --halt never -j "$shards" "${hosts[@]}" \
    "$kvdec" --out-dir "$out" --as "${KVDEC_AS:-mkv}" --jobs "${KVDEC_JOBS:-2}" \
    --shard {}/"$shards" --report "$reports/shard-{}.jsonl" ${KVDEC_OPTIONS:-} -- "$@" \
    ::: $(seq 0 $((shards - 1))) || status=$?
# parallel's status is the number of shards that failed; give kvdec's own.
worst=0
for k in $(seq 0 $((shards - 1))); do
    r=$reports/shard-$k.jsonl
    s=$({ [ -f "$r" ] && sed -n 's/.*"summary":true.*"exit":\([0-9]*\).*/\1/p' "$r" | tail -1; } || true)
    [ -n "$s" ] || s=1
    [ "$s" -gt "$worst" ] && worst=$s
done
[ "$status" -ne 0 ] && [ "$worst" -eq 0 ] && worst=1
exit "$worst"
