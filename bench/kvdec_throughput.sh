#!/bin/bash
# Throughput of kvdec on several codec instances against FFmpeg's MJPEG
# decoder, on the same frames in the same run: a 640x480 'JPG ' clip (1200
# frames unless told) made by FFmpeg's encoder with the standard Huffman tables, 4:2:0, decoded
# to a null sink, best of three runs each.
#   bench/kvdec_throughput.sh BUILD_DIR [FRAMES]
set -euo pipefail
build=$(realpath "${1:-build/host}")
frames=${2:-1200}
work=$(mktemp -d "${TMPDIR:-/tmp}/kvdec-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=640x480:rate=25" -frames:v "$frames" \
    -c:v mjpeg -huffman default -pix_fmt yuvj420p -q:v 3 "$work/f%05d.jpg"
"$build/kvmux" --rate 25 "$work/clip.avi" "$work"/f*.jpg
# The same frames under the tag FFmpeg decodes.
"$build/kvmux" --tag MJPG --rate 25 "$work/mjpg.avi" "$work"/f*.jpg

best_seconds() { # COMMAND...: the shortest wall time of three runs
    local best="" t
    for _ in 1 2 3; do
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
}

declare -A seconds
names=()
measure() { # NAME COMMAND...
    local name=$1
    shift
    seconds[$name]=$(best_seconds "$@")
    names+=("$name")
}
for jobs in 1 2 4 8; do
    measure "kvdec --jobs $jobs" "$build/kvdec" -q --null --jobs "$jobs" "$work/clip.avi"
done
measure "ffmpeg -threads 1" ffmpeg -nostdin -v error -threads 1 -i "$work/mjpg.avi" -f null -
measure "ffmpeg (default threads)" ffmpeg -nostdin -v error -i "$work/mjpg.avi" -f null -

base=${seconds["kvdec --jobs 1"]}
printf '%-26s %9s %10s %16s\n' "decoder ($frames frames)" seconds frames/s "x kvdec --jobs 1"
for name in "${names[@]}"; do
    s=${seconds[$name]}
    awk -v n="$name" -v s="$s" -v f="$frames" -v b="$base" \
        'BEGIN { printf "%-26s %9.3f %10.1f %16.2f\n", n, s, (s > 0 ? f / s : 0), (s > 0 ? b / s : 0) }'
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
echo "goals: jobs 4 / jobs 1 = $(ratio "$base" "${seconds["kvdec --jobs 4"]}") (at least 3);" \
    "jobs 8 / ffmpeg default threads = $(ratio "${seconds["ffmpeg (default threads)"]}" "${seconds["kvdec --jobs 8"]}") (at least 2)"
echo "($(nproc) processors; the machine may be shared: compare the ratios of one run)"
