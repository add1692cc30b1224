#!/bin/bash
# Frames per second of the VLC module, taken by a libvlc program through the
# video callbacks (tests/vlc/vlc_frames --play, at the clip's clock), against
# kvdec --null --jobs 1 on the same clip in the same output format: a 640x480
# 'JPG ' clip (1200 frames unless told) of FFmpeg-coded frames with the
# standard Huffman tables, 4:2:0. The clip's rate is 1000 frames/s and VLC
# plays it at 32 times that, so VLC's clock never waits. The program's rate
# runs from its first picture to its last; kvdec's start-up is timed on a
# one-frame clip and taken off. Best of three runs each.
#   bench/vlc_throughput.sh BUILD_DIR [FRAMES]
set -euo pipefail
build=$(realpath "${1:-build/host}")
frames=${2:-1200}
work=$(mktemp -d "${TMPDIR:-/tmp}/vlc-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export VLC_PLUGIN_PATH=$build/vlc

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=640x480:rate=25" -frames:v "$frames" \
    -c:v mjpeg -huffman default -pix_fmt yuvj420p -q:v 3 "$work/f%05d.jpg"
"$build/kvmux" --rate 1000 "$work/clip.avi" "$work"/f*.jpg
"$build/kvmux" --rate 1000 "$work/one.avi" "$work/f00001.jpg"

seconds() { # COMMAND...: wall time
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
best() { sort -g | head -1; }
printf '%-6s %14s %14s %8s\n' format "VLC frames/s" "kvdec frames/s" "VLC/kvdec"
for pair in RV24:rgb24 RV32:rgb32 YUY2:yuy2; do
    chroma=${pair%:*} format=${pair#*:}
    vlc=$(for _ in 1 2 3; do
        "$build/tools/vlc/vlc_frames" --play --rate 32 --chroma "$chroma" --size 640x480 "$work/clip.avi" 2>/dev/null |
            sed -n 's/^frames\/s: //p'
    done | sort -g | tail -1)
    got=$("$build/tools/vlc/vlc_frames" --play --rate 32 --chroma "$chroma" --size 640x480 "$work/clip.avi" 2>/dev/null |
        sed -n 's/^frames: //p')
    [ "$got" = "$frames" ] || echo "note: VLC showed $got of $frames pictures in $chroma" >&2
    run=$(for _ in 1 2 3; do seconds "$build/kvdec" -q --null --jobs 1 --format "$format" "$work/clip.avi"; done | best)
    one=$(for _ in 1 2 3; do seconds "$build/kvdec" -q --null --jobs 1 --format "$format" "$work/one.avi"; done | best)
    kv=$(awk -v r="$run" -v o="$one" -v f="$frames" 'BEGIN { printf "%.0f", (f - 1) / (r - o) }')
    awk -v c="$chroma" -v v="$vlc" -v k="$kv" 'BEGIN { printf "%-6s %14.0f %14.0f %8.2f\n", c, v, k, v / k }'
done
echo "($(nproc) processors; the machine may be shared: compare the ratios of one run)"
