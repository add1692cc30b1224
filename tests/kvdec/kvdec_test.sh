#!/bin/bash
# Behaviour of the kvdec command line: clips and frames to PNG, Y4M and AVI,
# damaged frames, every kind of bad input, progress and summary.
#   kvdec_test.sh BUILD_DIR SAMPLES_DIR
set -uo pipefail
build=$(realpath "$1")
samples=$(realpath "$2")
kvdec=$build/kvdec
kvmux=$build/kvmux
kvsample=$build/kvsample
work=$(mktemp -d "${TMPDIR:-/tmp}/kvdec-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
passes=0

check() { # DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        passes=$((passes + 1))
    else
        failures=$((failures + 1))
        echo "FAIL: $what"
    fi
}

# Runs kvdec, keeping its exit status in $rc and its stderr in $err.
run() {
    "$kvdec" "$@" 2>"$work/stderr" >"$work/stdout"
    rc=$?
    err=$(cat "$work/stderr")
    out=$(cat "$work/stdout")
}

count() { find "$1" -name "$2" | wc -l; }
frames_of() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
# Average PSNR of two pictures (or picture sequences) in RGB.
psnr() {
    ffmpeg -nostdin -v info -i "$1" -i "$2" -lavfi "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr" -f null - 2>&1 |
        sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a == "inf" || a + 0 >= b + 0) }'; }
yuv_md5() { ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt yuv422p - | md5sum | cut -d' ' -f1; }
rgb_md5() { ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt rgb24 - | md5sum | cut -d' ' -f1; }
not() { ! "$@"; }
no_partial_files() { [ -z "$(find "$work" -name '*.part*')" ]; }

# ---- fixtures ------------------------------------------------------------
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 3 pattern%d.ppm
for i in 1 2 3; do cjpeg -baseline -quality 85 -outfile pattern$i.jpg pattern$i.ppm; done
cjpeg -baseline -quality 85 -restart 1 -outfile restart.jpg pattern2.ppm
"$kvmux" --rate 10 good.avi pattern1.jpg pattern2.jpg restart.jpg
"$kvmux" --tag XJPG --rate 10 xjpg.avi pattern1.jpg
# A frame whose entropy-coded data was overwritten: markers stay, decoding fails.
head -c 200 pattern2.jpg >damaged.jpg
printf '\xff\xd9' >>damaged.jpg
"$kvmux" --rate 10 damaged.avi pattern1.jpg damaged.jpg pattern3.jpg
# Headers whole, the scan cut short: the frame header reads, decoding fails.
sos=$(LC_ALL=C grep -obUaP '\xff\xda' pattern2.jpg | head -1 | cut -d: -f1)
{ head -c $((sos + 300)) pattern2.jpg; printf '\xff\xd9'; } >cut.jpg
"$kvmux" --tag MJPG --bits 24 --rate 10 mjpg.avi pattern1.jpg
"$kvmux" --bits 24 --rate 10 bits24.avi pattern1.jpg
"$kvmux" --tag KP22 --rate 10 kp22.avi pattern1.jpg
"$kvsample" 800 600 75 big.jpg
"$kvmux" --rate 10 big.avi big.jpg
ffmpeg -nostdin -v error -f lavfi -i sine=duration=0.2 -c:a pcm_s16le audio.avi
printf 'RIFF\x10\x00\x00\x00AVI garbage that is no header' >broken.avi
echo "plain text" >text.txt
mkdir unreadable.jpg
touch notadir
head -c 1000 /dev/zero >short.yuy2

# ---- bad input: one clear line on stderr, a non-zero exit -----------------
# name | expected exit | stderr must contain | arguments
cases=(
    "missing file|1|cannot open|-o out nosuch.avi"
    "unreadable file|1|cannot read|-o out unreadable.jpg"
    "neither AVI nor JPEG|1|neither an AVI file nor a JPEG frame|-o out text.txt"
    "broken AVI header|1|holds no stream header|-o out broken.avi"
    "no video stream|1|has no video stream|-o out audio.avi"
    "tag the codec refuses|1|stream tag 'MJPG'|-o out mjpg.avi"
    "bit count the codec refuses|1|bit count must be 16 or 12|-o out bits24.avi"
    "tag without a conversion|1|no conversion for it|-o out kp22.avi"
    "frame too large|1|at most 640x480|-o out big.avi"
    "output directory is a file|1|exists and is not a directory|-o notadir good.avi"
    "output directory cannot be made|1|cannot create output directory|-o notadir/sub good.avi"
    "Y4M file cannot be written|1|cannot write notadir/x.y4m|--y4m notadir/x.y4m good.avi"
    "AVI file cannot be written|1|cannot write notadir/x.avi|--avi notadir/x.avi good.avi"
    "short raw YUY2 frame|1|frame 0 holds 1000 bytes|--size 320x240 short.yuy2 short.png"
    "damaged single frame|1|frame 0 did not decode|cut.jpg cut.png"
    "clip into one PNG|1|single PNG file takes a single frame|good.avi one.png"
    "unknown format|2|unknown --format|--format rgb8 -o out good.avi"
    "unknown path|2|unknown --path|--path turbo -o out good.avi"
    "no output|2|no output|good.avi"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name want message args <<<"$c"
    # shellcheck disable=SC2086
    run $args
    check "$name: exit $rc, want $want" [ "$rc" -eq "$want" ]
    check "$name: stderr '$err' lacks '$message'" grep -qF -- "$message" <<<"$err"
    if [ "$want" -eq 1 ]; then
        check "$name: one line on stderr, got: $err" [ "$(wc -l <<<"$err")" -eq 1 ]
    fi
done
check "no output directory was left by refused runs" [ ! -e out ]
check "no PNG was left by failed single frames" [ ! -e short.png ] && [ ! -e cut.png ]

# ---- clips and frames ----------------------------------------------------
run -o frames good.avi
check "good clip: exit $rc ($err)" [ "$rc" -eq 0 ]
check "good clip: three PNG frames" [ "$(count frames 'frame-*.png')" -eq 3 ]
check "good clip: summary" grep -qF "3 frames decoded, 0 failed" <<<"$err"
check "good clip: no progress line when stderr is not a terminal" [ "$(tr -cd '\r' <<<"$err" | wc -c)" -eq 0 ]
# The clip holds pictures 1, 2 and 2 again (with restart intervals).
for n in 0 1 2; do
    picture=$((n == 0 ? 1 : 2))
    p=$(psnr "frames/frame-00000$n.png" "pattern$picture.ppm")
    check "good clip: frame $n looks like its picture (PSNR $p dB)" at_least "$p" 24
done
p=$(psnr frames/frame-000000.png pattern2.ppm)
check "good clip: frames are not all alike (frame 0 vs picture 2: $p dB)" awk -v a="$p" 'BEGIN { exit !(a + 0 < 24) }'

run pattern1.jpg single.png
check "single frame: exit $rc ($err)" [ "$rc" -eq 0 ]
check "single frame is frame 0 of the clip" [ "$(rgb_md5 single.png)" = "$(rgb_md5 frames/frame-000000.png)" ]
run -q restart.jpg restart.png
check "restart intervals: same picture as without" at_least "$(psnr restart.png frames/frame-000001.png)" 40
run -q xjpg.avi xjpg.png
check "'XJPG' clip into one PNG is refused" [ "$rc" -eq 1 ]
run -q -o xjpg xjpg.avi
check "'XJPG' decodes like 'JPG '" [ "$(rgb_md5 xjpg/frame-000000.png)" = "$(rgb_md5 frames/frame-000000.png)" ]

# Damaged frame: reported with its number, skipped, counted; --strict stops.
run -o damaged damaged.avi
check "damaged frame: exit 3, got $rc" [ "$rc" -eq 3 ]
check "damaged frame: named by number" grep -qF "frame 1 did not decode" <<<"$err"
check "damaged frame: counted" grep -qF "2 frames decoded, 1 failed" <<<"$err"
check "damaged frame: the others are written" [ -f damaged/frame-000000.png ] && [ -f damaged/frame-000002.png ]
check "damaged frame: no PNG for it" [ ! -e damaged/frame-000001.png ]
run --strict -o strict --y4m strict.y4m damaged.avi
check "strict: exit 1, got $rc" [ "$rc" -eq 1 ]
check "strict: names the frame" grep -qF "frame 1 did not decode" <<<"$err"
check "strict: stops at it" [ -f strict/frame-000000.png ] && [ ! -e strict/frame-000002.png ]
check "strict: what was written is whole" [ "$(frames_of strict/frame-000000.png)" -eq 1 ] && [ "$(frames_of strict.y4m)" -eq 1 ]
check "no temporary files are left" no_partial_files

# Interrupted: the frames done so far are whole, in every output.
mapfile -t many < <(for _ in $(seq 1000); do echo pattern1.jpg; done)
"$kvmux" --rate 10 long.avi "${many[@]}"
timeout --preserve-status -s INT 0.5 "$kvdec" -o int --y4m int.y4m --avi int.avi long.avi 2>/dev/null
rc=$?
done_frames=$(count int 'frame-*.png')
check "interrupted: exit 130, got $rc" [ "$rc" -eq 130 ]
check "interrupted: stopped part-way ($done_frames frames)" [ "$done_frames" -gt 0 ] && [ "$done_frames" -lt 1000 ]
check "interrupted: Y4M holds the same frames" [ "$(frames_of int.y4m)" -eq "$done_frames" ]
check "interrupted: AVI holds the same frames" [ "$(frames_of int.avi)" -eq "$done_frames" ]
check "interrupted: no temporary files are left" no_partial_files

# Y4M and AVI outputs, every output format.
for format in rgb24 rgb32 rgb555 yuy2; do
    run -q --format "$format" -o "png-$format" --y4m "$format.y4m" --avi "$format.avi" good.avi
    check "$format: exit $rc ($err)" [ "$rc" -eq 0 ]
    check "$format: only the summary on stderr, got: $err" [ "$(grep -vc '^kvdec: 3 frames decoded, 0 failed' <<<"$err")" -eq 0 ]
    check "$format: Y4M has 3 frames" [ "$(frames_of "$format.y4m")" -eq 3 ]
    check "$format: AVI has 3 frames" [ "$(frames_of "$format.avi")" -eq 3 ]
    check "$format: PNG looks like the picture" at_least "$(psnr "png-$format/frame-000000.png" pattern1.ppm)" 22
    check "$format: Y4M matches the PNG frames" at_least "$(psnr "$format.y4m" "png-$format/frame-%06d.png")" 35
    check "$format: AVI matches the PNG frames" at_least "$(psnr "$format.avi" "png-$format/frame-%06d.png")" 35
done
check "rgb24 AVI holds exactly the PNG pixels" [ "$(rgb_md5 rgb24.avi)" = "$(rgb_md5 'png-rgb24/frame-%06d.png')" ]
check "rgb32 AVI holds exactly the PNG pixels" [ "$(rgb_md5 rgb32.avi)" = "$(rgb_md5 'png-rgb32/frame-%06d.png')" ]
check "rgb555 AVI holds exactly the PNG pixels" [ "$(rgb_md5 rgb555.avi)" = "$(rgb_md5 'png-rgb555/frame-%06d.png')" ]
check "yuy2 Y4M holds exactly the codec's samples" [ "$(yuv_md5 yuy2.y4m)" = "$(yuv_md5 yuy2.avi)" ]
check "rgb24 and rgb32 give the same pixels" [ "$(rgb_md5 'png-rgb24/frame-%06d.png')" = "$(rgb_md5 'png-rgb32/frame-%06d.png')" ]
check "yuy2 Y4M is 4:2:2" grep -qa "C422" <(head -c 80 yuy2.y4m)
check "rgb Y4M is 4:4:4" grep -qa "C444" <(head -c 80 rgb24.y4m)

# Both arithmetic paths decode.
for path in reference fast; do
    run -q --path "$path" pattern1.jpg "path-$path.png"
    check "--path $path: exit $rc ($err)" [ "$rc" -eq 0 ]
    check "--path $path: looks like the picture" at_least "$(psnr "path-$path.png" pattern1.ppm)" 22
done

# Raw YUY2 frame and the YUY2 sample clip.
ffmpeg -nostdin -v error -i pattern1.ppm -pix_fmt yuyv422 -f rawvideo frame.yuy2
run --size 320x240 frame.yuy2 yuy2.png
check "raw YUY2 frame: exit $rc ($err)" [ "$rc" -eq 0 ]
check "raw YUY2 frame looks like its picture" at_least "$(psnr yuy2.png pattern1.ppm)" 28
for clip in "$samples"/clip-*.avi; do
    name=$(basename "$clip" .avi)
    run -q -o "$name" "$clip"
    declared=$("$kvdec" --info "$clip" | sed -n 's/^frames: *//p')
    check "$name: exit $rc ($err)" [ "$rc" -eq 0 ]
    check "$name: all $declared frames written" [ "$(count "$name" 'frame-*.png')" -eq "$declared" ]
done

# --info describes the stream and the codec's answers.
run --info good.avi
check "--info: exit $rc" [ "$rc" -eq 0 ]
for want in "tag:       'JPG '" "size:      320x240, 16 bits" "frames:    3" "rate:      10/1" \
    "query:     ICERR_OK" "proposes:  RGB 320x240, 16 bits, 153600 bytes" "verdict:   decodable"; do
    check "--info shows '$want'" grep -qF "$want" <<<"$out"
done
run --info mjpg.avi
check "--info of a refused stream: exit 1" [ "$rc" -eq 1 ]
check "--info of a refused stream: the query's result" grep -qF "query:     ICERR_BADFORMAT" <<<"$out"

# Progress on a terminal: frames done of total, rate, time left.
if command -v script >/dev/null; then
    script -qec "'$kvdec' -o tty '$samples/clip-352x288.avi'" /dev/null >tty.log
    check "progress line on a terminal" grep -qa "frame 24 of 24, .* frames/s, .* left" tty.log
    script -qec "'$kvdec' -q -o tty-quiet '$samples/clip-352x288.avi'" /dev/null >tty-quiet.log
    check "-q: no progress line" not grep -qa "frame 24 of 24" tty-quiet.log
    check "-q: the summary still" grep -qa "24 frames decoded, 0 failed" tty-quiet.log
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
