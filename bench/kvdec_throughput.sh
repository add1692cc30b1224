#!/bin/bash
# Throughput of kvdec on several codec instances against FFmpeg's MJPEG
# decoder, and of kvdec's Matroska (FFV1) and PNG outputs against FFmpeg's
# decode + FFV1 encode, on the same frames in the same run: a 640x480 'JPG ' clip (1200
# frames unless told) made by FFmpeg's encoder with the standard Huffman
# tables, 4:2:0, decoded to a null sink, best of three runs each. Each
# program's start-up (loading FFmpeg's libraries alone takes tens of
# milliseconds) is timed on a one-frame clip and taken off, so the rates are
# those of decoding.
#   bench/kvdec_throughput.sh BUILD_DIR [FRAMES]
set -euo pipefail
build=$(realpath "${1:-build/host}")
frames=${2:-1200}
work=$(mktemp -d "${TMPDIR:-/tmp}/kvdec-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=640x480:rate=25" -frames:v "$frames" \
    -c:v mjpeg -huffman default -pix_fmt yuvj420p -q:v 3 "$work/f%05d.jpg"
"$build/kvmux" --rate 25 "$work/clip.avi" "$work"/f*.jpg
"$build/kvmux" --rate 25 "$work/one.avi" "$work/f00001.jpg"
# The same frames under the tag FFmpeg decodes.
"$build/kvmux" --tag MJPG --rate 25 "$work/mjpg.avi" "$work"/f*.jpg
"$build/kvmux" --tag MJPG --rate 25 "$work/one-mjpg.avi" "$work/f00001.jpg"

best_seconds() { # CLIP COMMAND...: the shortest wall time of three runs, CLIP for each @CLIP
    local clip=$1 best="" t arg
    shift
    local command=()
    for arg in "$@"; do command+=("${arg/@CLIP/$clip}"); done
    for _ in 1 2 3; do
        local start end
        start=$(date +%s.%N)
        "${command[@]}" >/dev/null 2>&1
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
}

declare -A seconds startup
names=()
measure() { # NAME CLIP ONE-FRAME-CLIP COMMAND... (the clip where it says @CLIP)
    local name=$1 clip=$2 one=$3
    shift 3
    seconds[$name]=$(best_seconds "$clip" "$@")
    startup[$name]=$(best_seconds "$one" "$@")
    names+=("$name")
}
for jobs in 1 2 4 8; do
    measure "kvdec --jobs $jobs" "$work/clip.avi" "$work/one.avi" "$build/kvdec" -q --null --jobs "$jobs" @CLIP
done
measure "ffmpeg -threads 1" "$work/mjpg.avi" "$work/one-mjpg.avi" ffmpeg -nostdin -v error -threads 1 -i @CLIP -f null -
measure "ffmpeg (default threads)" "$work/mjpg.avi" "$work/one-mjpg.avi" ffmpeg -nostdin -v error -i @CLIP -f null -
# Outputs: written into the work folder, replaced on each run.
for jobs in 1 8; do
    measure "kvdec --mkv --jobs $jobs" "$work/clip.avi" "$work/one.avi" "$build/kvdec" -q -y --jobs "$jobs" --mkv "$work/out.mkv" @CLIP
done
for jobs in 1 8; do
    measure "kvdec -o PNG --jobs $jobs" "$work/clip.avi" "$work/one.avi" "$build/kvdec" -q -y --jobs "$jobs" -o "$work/png" @CLIP
done
measure "ffmpeg mjpeg + FFV1 16 thr" "$work/mjpg.avi" "$work/one-mjpg.avi" ffmpeg -nostdin -v error -y -c:v mjpeg -i @CLIP \
    -c:v ffv1 -level 3 -slices 16 -threads 16 -slicecrc 1 -g 1 "$work/ffmpeg.mkv"

# Seconds of decoding: the run less its start-up.
net() { awk -v a="${seconds[$1]}" -v b="${startup[$1]}" 'BEGIN { d = a - b; printf "%.4f", (d > 0.0001 ? d : 0.0001) }'; }
base=$(net "kvdec --jobs 1")
printf '%-26s %9s %9s %10s %16s\n' "decoder ($frames frames)" seconds start-up frames/s "x kvdec --jobs 1"
for name in "${names[@]}"; do
    awk -v n="$name" -v s="${seconds[$name]}" -v u="${startup[$name]}" -v d="$(net "$name")" -v f="$frames" -v b="$base" \
        'BEGIN { printf "%-26s %9.3f %9.3f %10.1f %16.2f\n", n, s, u, (f - 1) / d, b / d }'
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "goals: jobs 4 / jobs 1 = $(ratio "$base" "$(net "kvdec --jobs 4")") (at least 3);" \
    "jobs 8 / ffmpeg default threads = $(ratio "$(net "ffmpeg (default threads)")" "$(net "kvdec --jobs 8")") (at least 2)"
echo "goals: --mkv jobs 8 / jobs 1 = $(ratio "$(net "kvdec --mkv --jobs 1")" "$(net "kvdec --mkv --jobs 8")") (at least 4);" \
    "--mkv jobs 8 / ffmpeg decode + FFV1 = $(ratio "$(net "ffmpeg mjpeg + FFV1 16 thr")" "$(net "kvdec --mkv --jobs 8")") (at least 3);" \
    "PNG jobs 8 / jobs 1 = $(ratio "$(net "kvdec -o PNG --jobs 1")" "$(net "kvdec -o PNG --jobs 8")") (at least 4)"
echo "($(nproc) processors; the machine may be shared: compare the ratios of one run)"
