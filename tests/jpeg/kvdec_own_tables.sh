#!/bin/bash
# kvdec over FFmpeg's MJPEG frames (Huffman tables made per frame, FFmpeg's
# default) in a 'JPG ' stream: every frame decodes, and each picture is the
# one the same coefficients give with the standard tables (jpegtran's
# lossless copy).
#   kvdec_own_tables.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/kvdec-own.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

frames=6
for size in 640x480 352x288 320x240; do
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=$size:rate=10" -frames:v $frames -pix_fmt yuvj420p \
        -c:v mjpeg "own-$size-%d.jpg" || fail "ffmpeg at $size"
    standard=()
    for i in $(seq 1 $frames); do
        jpegtran -copy none -outfile "standard-$size-$i.jpg" "own-$size-$i.jpg" || fail "jpegtran $size $i"
        standard+=("standard-$size-$i.jpg")
    done
    "$build/kvmux" --tag 'JPG ' --rate 10 "own-$size.avi" $(for i in $(seq 1 $frames); do echo "own-$size-$i.jpg"; done) ||
        fail "kvmux own $size"
    "$build/kvmux" --tag 'JPG ' --rate 10 "standard-$size.avi" "${standard[@]}" || fail "kvmux standard $size"
    for path in reference fast; do
        "$build/kvdec" --strict --path $path --y4m "own-$size-$path.y4m" "own-$size.avi" 2>"own.err"
        rc=$?
        [ $rc -eq 0 ] || fail "$size $path: kvdec exited $rc: $(cat own.err)"
        grep -q "$frames frames: $frames decoded, 0 held (empty), 0 failed" own.err || fail "$size $path: $(cat own.err)"
        "$build/kvdec" -q --strict --path $path --y4m "standard-$size-$path.y4m" "standard-$size.avi" 2>/dev/null ||
            fail "$size $path: the standard frames did not decode"
        cmp -s "own-$size-$path.y4m" "standard-$size-$path.y4m" || fail "$size $path: pictures differ"
    done
done
[ $failures -eq 0 ] && echo "kvdec decoded FFmpeg's MJPEG frames exactly"
exit $((failures != 0))
