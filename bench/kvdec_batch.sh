#!/bin/bash
# An archive converted two ways on the same clips: one kvdec process with
# --out-dir at --jobs 8 against 8 kvdec processes at a time (--jobs 1, one
# clip each) run by GNU parallel: 8 decoding and encoding threads either way.
# 50 clips of 640x480 'JPG ' frames (100 each unless told) into Matroska.
# Best of three runs each; clips/s and frames/s.
#   bench/kvdec_batch.sh BUILD_DIR [CLIPS] [FRAMES]
set -euo pipefail
build=$(realpath "${1:-build/host}")
clips=${2:-50}
frames=${3:-100}
work=$(mktemp -d "${TMPDIR:-/tmp}/kvdec-batch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
kvdec=$build/kvdec

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=640x480:rate=25" -frames:v "$frames" \
    -c:v mjpeg -huffman default -pix_fmt yuvj420p -q:v 3 "$work/f%05d.jpg"
mkdir -p "$work/archive"
for i in $(seq -w 1 "$clips"); do "$build/kvmux" --rate 25 "$work/archive/clip$i.avi" "$work"/f*.jpg; done

best() { # COMMAND...: the shortest wall time of three runs, the outputs removed before each
    local best="" t start end
    for _ in 1 2 3; do
        rm -rf "$work/out"
        mkdir -p "$work/out"
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
}
batch() { "$kvdec" -q --out-dir "$work/out" --as mkv --jobs 8 "$work/archive"; }
separate() {
    parallel --will-cite -j8 "$kvdec" -q --jobs 1 --mkv "$work/out/{/.}.mkv" {} ::: "$work"/archive/*.avi
}
t_batch=$(best batch)
t_separate=$(best separate)
total=$((clips * frames))
printf "%-44s %8s %8s %10s\n" "$clips clips x $frames frames, 640x480, to Matroska" seconds clips/s frames/s
for row in "kvdec --out-dir, --jobs 8 (one process):$t_batch" "8 x kvdec --jobs 1 (GNU parallel -j8):$t_separate"; do
    name=${row%:*}
    t=${row##*:}
    awk -v n="$name" -v t="$t" -v c="$clips" -v f="$total" \
        'BEGIN { printf "%-44s %8.2f %8.1f %10.0f\n", n, t, c / t, f / t }'
done
awk -v a="$t_separate" -v b="$t_batch" 'BEGIN { printf "one process / separate processes: %.2fx the rate\n", a / b }'
