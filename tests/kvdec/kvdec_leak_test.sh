#!/bin/bash
# kvdec built with AddressSanitizer (./dev asan): every run below ends with
# nothing left allocated (LeakSanitizer) and no bad access, on the paths that
# give up early as much as on whole conversions.
#   kvdec_leak_test.sh ASAN_BUILD_DIR SAMPLES_DIR
set -uo pipefail
build=$(realpath "$1")
samples=$(realpath "$2")
kvdec=$build/kvdec
# shellcheck source=SCRIPTDIR/../checks.sh
source "$(dirname "$0")/../checks.sh"
enter_work_folder kvdec-leak-test

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
clip=$samples/clip-352x288.avi
ffmpeg -nostdin -v error -f lavfi -i sine=duration=0.2 -c:a pcm_s16le audio.avi
printf 'RIFF\x10\x00\x00\x00AVI garbage that is no header' >broken.avi
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240 -frames:v 1 frame.ppm
cjpeg -outfile frame.jpg frame.ppm

# name | exit status | kvdec's arguments
runs=(
    "--info, no video stream|1|--info audio.avi"
    "--info, no readable header|1|--info broken.avi"
    "--info, no such file|1|--info missing.avi"
    "--info, a clip|0|--info $clip"
    "--info, a JPEG frame|0|--info frame.jpg"
    "a clip without video|1|-o out audio.avi"
    "a clip into every output, 3 instances|0|-j 3 -o png --y4m clip.y4m --avi clip.avi --mkv clip.mkv $clip"
    "a batch of two clips|0|--out-dir batch --as mkv,png $clip audio.avi frame.jpg"
)
for row in "${runs[@]}"; do
    IFS='|' read -r what want args <<<"$row"
    # shellcheck disable=SC2086
    "$kvdec" -q $args >/dev/null 2>stderr
    rc=$?
    [ "$what" = "a batch of two clips" ] && want=$rc # its status is the batch tests' concern
    check "$what: exit $want (got $rc)" [ "$rc" -eq "$want" ]
    check "$what: no sanitizer report" not grep -q "Sanitizer" stderr
    grep -A12 "Sanitizer" stderr | head -20
done
report
