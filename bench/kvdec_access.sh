#!/bin/bash
# Master and access copy from one decode: kvdec writing Matroska (FFV1) and
# MP4 (libx264) or WebM (libvpx) at --jobs 8, against FFmpeg decoding the
# same frames with its MJPEG decoder and encoding them with FFV1 and libx264
# (or libvpx-vp9) at 8 threads, with the same encoder settings, in the same
# run: an archive of 640x480 clips (16 of 100 frames unless told) through
# --out-dir against one ffmpeg per clip, and one long clip (800 frames).
# Best of three runs each; frames/s and the ratio.
#   bench/kvdec_access.sh BUILD_DIR [CLIPS] [FRAMES] [LONG]
set -euo pipefail
build=$(realpath "${1:-build/host}")
clips=${2:-16}
frames=${3:-100}
long=${4:-800}
work=$(mktemp -d "${TMPDIR:-/tmp}/kvdec-access-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
kvdec=$build/kvdec

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=640x480:rate=25" -frames:v "$long" \
    -c:v mjpeg -huffman default -pix_fmt yuvj420p -q:v 3 "$work/f%05d.jpg"
mkdir -p "$work/archive" "$work/mjpg"
short=("$work"/f*.jpg)
short=("${short[@]:0:$frames}")
for i in $(seq -w 1 "$clips"); do
    "$build/kvmux" --rate 25 "$work/archive/clip$i.avi" "${short[@]}"
    "$build/kvmux" --tag MJPG --rate 25 "$work/mjpg/clip$i.avi" "${short[@]}"
done
"$build/kvmux" --rate 25 "$work/long.avi" "$work"/f*.jpg
"$build/kvmux" --tag MJPG --rate 25 "$work/long-mjpg.avi" "$work"/f*.jpg

best() { # COMMAND...: the shortest wall time of three runs, the outputs removed before each
    local best="" t start end
    for _ in 1 2 3; do
        rm -rf "$work/out"
        mkdir -p "$work/out"
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
}
# FFmpeg with kvdec's encoder settings: FFV1 as kvdec's archive form, x264
# and VP9 as its copies (two-second key-frame intervals).
ffv1=(-map 0:v -c:v ffv1 -level 3 -slicecrc 1 -coder range_def -context 0 -slices 4 -g 1 -threads 8)
x264=(-map 0:v -c:v libx264 -preset fast -crf 18 -g 50 -pix_fmt yuv420p -threads 8)
vp9=(-map 0:v -c:v libvpx-vp9 -deadline good -cpu-used 4 -crf 28 -b:v 0 -g 50 -row-mt 1 -pix_fmt yuv420p -threads 8)
ffmpeg_copy() { # IN OUT-BASE COPY-FORM
    local settings=("${x264[@]}")
    [ "$3" = webm ] && settings=("${vp9[@]}")
    ffmpeg -nostdin -v error -threads 8 -i "$1" "${ffv1[@]}" "$2.mkv" "${settings[@]}" "$2.$3"
}
ffmpeg_archive() { # COPY-FORM
    for f in "$work"/mjpg/*.avi; do ffmpeg_copy "$f" "$work/out/$(basename "$f" .avi)" "$1"; done
}
kvdec_archive() { "$kvdec" -q --out-dir "$work/out" --as "mkv,$1" --jobs 8 "$work/archive"; }
kvdec_long() { "$kvdec" -q --jobs 8 --mkv "$work/out/long.mkv" "--$1" "$work/out/long.$1" "$work/long.avi"; }
ffmpeg_long() { ffmpeg_copy "$work/long-mjpg.avi" "$work/out/long" "$1"; }

printf "%-58s %8s %10s\n" "640x480, master (FFV1) and copy from one decode" seconds frames/s
for form in mp4 webm; do
    t_kvdec=$(best kvdec_archive $form)
    t_ffmpeg=$(best ffmpeg_archive $form)
    l_kvdec=$(best kvdec_long $form)
    l_ffmpeg=$(best ffmpeg_long $form)
    total=$((clips * frames))
    for row in "kvdec --out-dir --as mkv,$form --jobs 8 ($clips clips):$t_kvdec:$total" \
        "ffmpeg -threads 8, MJPEG + FFV1 + $form, one clip at a time:$t_ffmpeg:$total" \
        "kvdec --mkv --$form --jobs 8 (one clip of $long frames):$l_kvdec:$long" \
        "ffmpeg -threads 8, MJPEG + FFV1 + $form (the same clip):$l_ffmpeg:$long"; do
        IFS=: read -r name t n <<<"$row"
        awk -v n="$name" -v t="$t" -v f="$n" 'BEGIN { printf "%-58s %8.2f %10.0f\n", n, t, f / t }'
    done
    awk -v a="$t_ffmpeg" -v b="$t_kvdec" -v c="$l_ffmpeg" -v d="$l_kvdec" -v f="$form" \
        'BEGIN { printf "kvdec / ffmpeg (%s): archive %.2fx the rate, one clip %.2fx\n", f, a / b, c / d }'
done
