#!/bin/bash
# Peak memory (maximum resident set, from GNU time) of kvdec against FFmpeg
# on the same 640x480 'JPG ' clip (300 frames unless told): kvdec --null and
# --mkv at several --jobs, against FFmpeg's MJPEG decoder into FFV1 with
# kvdec's settings (version 3, 4 slices, slice CRCs, range coder) on 1 and 8
# threads. The last column is the growth over --jobs 1 per added job: for
# --mkv mostly the worst-case packet buffer libavcodec's FFV1 encoder keeps
# zeroed for its whole life (37 * 4 bytes a pixel, 48 MB at 640x480), one
# encoder a job below 8 jobs, three for every four from 8 on.
#   bench/kvdec_memory.sh BUILD_DIR [FRAMES]
set -euo pipefail
build=$(realpath "${1:-build/host}")
frames=${2:-300}
work=$(mktemp -d "${TMPDIR:-/tmp}/kvdec-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
[ -x /usr/bin/time ] || { echo "kvdec_memory.sh: needs GNU time (/usr/bin/time)" >&2; exit 1; }

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=640x480:rate=25" -frames:v "$frames" \
    -c:v mjpeg -huffman default -pix_fmt yuvj420p -q:v 3 "$work/f%05d.jpg"
"$build/kvmux" --rate 25 "$work/clip.avi" "$work"/f*.jpg
"$build/kvmux" --tag MJPG --rate 25 "$work/mjpg.avi" "$work"/f*.jpg

peak_mb() { # COMMAND...: the peak resident set in MB (the largest of two runs)
    local best=0 kb
    for _ in 1 2; do
        kb=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
        [ "$kb" -gt "$best" ] && best=$kb
    done
    awk -v k="$best" 'BEGIN { printf "%.1f", k / 1024 }'
}

declare -A mb
names=()
measure() { # NAME COMMAND...
    local name=$1
    shift
    mb[$name]=$(peak_mb "$@")
    names+=("$name")
}
for jobs in 1 8; do
    measure "kvdec --null --jobs $jobs" "$build/kvdec" -q --null --jobs "$jobs" "$work/clip.avi"
done
for jobs in 1 2 4 8; do
    measure "kvdec --mkv --jobs $jobs" "$build/kvdec" -q -y --jobs "$jobs" --mkv "$work/out.mkv" "$work/clip.avi"
done
for threads in 1 8; do
    measure "ffmpeg mjpeg + FFV1 $threads thr" ffmpeg -nostdin -v error -y -c:v mjpeg -i "$work/mjpg.avi" \
        -c:v ffv1 -level 3 -slices 4 -slicecrc 1 -coder range_def -context 0 -g 1 -threads "$threads" \
        "$work/ffmpeg.mkv"
done

printf '%-28s %12s %18s\n' "640x480, $frames frames" "peak MB" "MB per added job"
jobs_name='^(kvdec --[a-z]+) --jobs ([0-9]+)$'
for name in "${names[@]}"; do
    per=""
    if [[ $name =~ $jobs_name ]] && [ "${BASH_REMATCH[2]}" -gt 1 ]; then
        per=$(awk -v a="${mb[$name]}" -v b="${mb[${BASH_REMATCH[1]} --jobs 1]}" -v j="${BASH_REMATCH[2]}" \
            'BEGIN { printf "%.1f", (a - b) / (j - 1) }')
    fi
    printf '%-28s %12s %18s\n' "$name" "${mb[$name]}" "$per"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "goal: --mkv --jobs 8 at most 200 MB: ${mb[kvdec --mkv --jobs 8]} MB," \
    "$(ratio "${mb[kvdec --mkv --jobs 8]}" "${mb[ffmpeg mjpeg + FFV1 8 thr]}") x ffmpeg mjpeg + FFV1 8 thr"
