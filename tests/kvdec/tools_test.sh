#!/bin/bash
# What a user meets first: every tool's --help and --version, a raw YUY2
# file that is not one frame of --size, and the applications a Matroska
# file names (read back by MediaInfo).
#   tools_test.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# shellcheck source=SCRIPTDIR/../checks.sh
source "$(dirname "$0")/../checks.sh"
enter_work_folder tools-test

# Runs TOOL ARGS..., keeping its exit status in $rc, its stdout in $out and
# its stderr in $err.
run() {
    "$build/$1" "${@:2}" >"$work/stdout" 2>"$work/stderr"
    rc=$?
    out=$(cat "$work/stdout")
    err=$(cat "$work/stderr")
}

# ---- --help, -h and --version of every tool --------------------------------
# The usage on standard output, exit 0, as help2man (the manual pages) and
# users expect; --version's first line is "TOOL VERSION".
for tool in kvdec kvinfo kvmux kvsample; do
    for option in --help -h; do
        run "$tool" "$option"
        check "$tool $option: exit 0 (got $rc: $err)" [ "$rc" -eq 0 ]
        check "$tool $option: the usage on standard output" grep -q "^Usage: $tool " <<<"$out"
        check "$tool $option: nothing on standard error ($err)" [ -z "$err" ]
    done
    run "$tool" --version
    check "$tool --version: exit 0 (got $rc: $err)" [ "$rc" -eq 0 ]
    check "$tool --version: \"$tool $version\" (got: $out)" [ "$(head -1 <<<"$out")" = "$tool $version" ]
done
# A malformed command line still gives the usage on standard error and exit 2.
for tool in kvmux kvsample; do
    run "$tool"
    check "$tool without arguments: exit 2 (got $rc)" [ "$rc" -eq 2 ]
    check "$tool without arguments: the usage on standard error ($err)" grep -q "^Usage: $tool " <<<"$err"
done
# kvinfo's argument is still the library it opens.
run kvinfo "$build/libkv5820.so"
check "kvinfo LIBRARY opens the codec (rc $rc: $err)" eval '[ "$rc" -eq 0 ] && grep -q "^DRV_OPEN   -> instance" <<<"$out"'
run kvinfo --frobnicate
check "kvinfo with an unknown option: exit 2 (got $rc: $err)" [ "$rc" -eq 2 ]

# ---- a raw YUY2 file that is not one frame of --size -------------------------
# A 320x240 frame (153600 bytes) given with other sizes: refused before
# anything is written, with what the file holds and what one frame of
# --size needs; a whole number of frames is pointed to kvmux --yuy2.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240 -frames:v 1 -pix_fmt yuyv422 -f rawvideo frame.yuy2
head -c 1000 frame.yuy2 >short.yuy2
# SIZE|FILE|WORDS THE REFUSAL HOLDS (;-separated)
cases=(
    "160x120|frame.yuy2|holds 153600 bytes;a 160x120 YUY2 frame is 38400 bytes;4 frames;kvmux --yuy2 160x120"
    "100x100|frame.yuy2|holds 153600 bytes;a 100x100 YUY2 frame is 20000 bytes"
    "640x480|frame.yuy2|holds 153600 bytes;a 640x480 YUY2 frame is 614400 bytes"
    "320x240|short.yuy2|holds 1000 bytes;a 320x240 YUY2 frame is 153600 bytes"
)
for case in "${cases[@]}"; do
    IFS='|' read -r size file words <<<"$case"
    rm -f out.png
    run kvdec --size "$size" "$file" out.png
    check "--size $size $file: refused with exit 1 (got $rc: $err)" [ "$rc" -eq 1 ]
    check "--size $size $file: no output" [ ! -e out.png ]
    IFS=';' read -ra expected <<<"$words"
    for word in "${expected[@]}"; do
        check "--size $size $file: says \"$word\" ($err)" grep -qF -- "$word" <<<"$err"
    done
    # A wrong size says nothing about frames that were never decoded.
    check "--size $size $file: refused before decoding ($err)" not grep -q "did not decode" <<<"$err"
done
run kvdec -q --size 320x240 frame.yuy2 out.png
check "one whole frame of --size still decodes (rc $rc: $err)" eval '[ "$rc" -eq 0 ] && [ -s out.png ]'
check "one whole frame: a PNG of its size" [ "$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 out.png)" = 320,240 ]

# ---- the applications a Matroska file names ------------------------------------
# The writing application is kvdec and its version; the muxing application
# (MediaInfo's "writing library") stays libavformat's. The file stays valid
# (MediaConch: no segment identifier of zeros, the Info element's CRC-32
# right) and the same clip still gives the same bytes, in a single run and in
# a batch. A short clip (its whole file in one write) and a longer one (the
# Info element written again at the end), to a file and to a pipe.
for size in 64x48 320x240; do
    ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=$size:rate=10 -frames:v 5 -c:v mjpeg -vtag 'JPG ' \
        -strict -1 -pix_fmt yuvj420p clip-$size.avi
done
mkdir archive && cp clip-*.avi archive/
run kvdec -q --out-dir converted archive
check "a batch's Matroska files (rc $rc: $err)" [ "$rc" -eq 0 ]
for size in 64x48 320x240; do
    run kvdec -q --mkv one-$size.mkv clip-$size.avi
    check "$size: a Matroska file (rc $rc: $err)" [ "$rc" -eq 0 ]
    run kvdec -q --mkv two-$size.mkv --jobs 1 clip-$size.avi
    check "$size: the same clip gives the same Matroska bytes" cmp one-$size.mkv two-$size.mkv
    check "$size: a batch writes what a single run writes" cmp one-$size.mkv converted/clip-$size.mkv
    "$build/kvdec" -q --mkv - clip-$size.avi >piped-$size.mkv
    for mkv in one-$size.mkv piped-$size.mkv; do
        applications=$(mediainfo --Inform='General;%Encoded_Application%|%Encoded_Library%' "$mkv")
        check "$mkv: written by kvdec $version (MediaInfo: $applications)" [ "${applications%%|*}" = "kvdec $version" ]
        check "$mkv: muxed by libavformat (MediaInfo: $applications)" grep -q '|Lavf[0-9]' <<<"$applications"
    done
    # MediaConch keeps a database in HOME: one of this test's own, apart from other runs'.
    check "$size: MediaConch passes the file" grep -q "^pass! " <(HOME=$work mediaconch one-$size.mkv 2>&1)
    check "$size: the frames read back" [ "$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=nb_read_frames -of csv=p=0 one-$size.mkv)" = 5 ]
done

report
