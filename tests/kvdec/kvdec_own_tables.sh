#!/bin/bash
# kvdec over FFmpeg's MJPEG frames (Huffman tables made per frame, FFmpeg's
# default) in a 'JPG ' stream: every frame decodes, and each picture is the
# one the same coefficients give with the standard tables (jpegtran's
# lossless copy).
#   kvdec_own_tables.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
# shellcheck source=SCRIPTDIR/../checks.sh
source "$(dirname "$0")/../checks.sh"
enter_work_folder kvdec-own

frames=6
for size in 640x480 352x288 320x240; do
    check "ffmpeg at $size" ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=$size:rate=10" -frames:v $frames \
        -pix_fmt yuvj420p -c:v mjpeg "own-$size-%d.jpg"
    own=()
    standard=()
    for i in $(seq 1 $frames); do
        check "jpegtran $size $i" jpegtran -copy none -outfile "standard-$size-$i.jpg" "own-$size-$i.jpg"
        own+=("own-$size-$i.jpg")
        standard+=("standard-$size-$i.jpg")
    done
    check "kvmux own $size" "$build/kvmux" --tag 'JPG ' --rate 10 "own-$size.avi" "${own[@]}"
    check "kvmux standard $size" "$build/kvmux" --tag 'JPG ' --rate 10 "standard-$size.avi" "${standard[@]}"
    for path in reference fast; do
        "$build/kvdec" --strict --path $path --y4m "own-$size-$path.y4m" "own-$size.avi" 2>own.err
        rc=$?
        check "$size $path: kvdec exited $rc: $(cat own.err)" [ $rc -eq 0 ]
        check "$size $path: $(cat own.err)" grep -q "$frames frames: $frames decoded, 0 held (empty), 0 failed" own.err
        check "$size $path: the standard frames decode" \
            "$build/kvdec" -q --strict --path $path --y4m "standard-$size-$path.y4m" "standard-$size.avi"
        check "$size $path: the same pictures" cmp -s "own-$size-$path.y4m" "standard-$size-$path.y4m"
    done
done
report
