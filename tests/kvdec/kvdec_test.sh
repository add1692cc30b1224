#!/bin/bash
# Behaviour of the kvdec command line: clips and frames to PNG, Y4M, AVI and
# Matroska read back with ffprobe and ffmpeg, audio copied, frames kept at
# their source positions, pipes and special files, -y, the reasons for
# refused frames, every kind of bad input, conventions, --jobs.
#   kvdec_test.sh BUILD_DIR SAMPLES_DIR
set -uo pipefail
build=$(realpath "$1")
samples=$(realpath "$2")
kvdec=$build/kvdec
kvmux=$build/kvmux
kvsample=$build/kvsample
# shellcheck source=SCRIPTDIR/../checks.sh
source "$(dirname "$0")/../checks.sh"
enter_work_folder kvdec-test

# Runs kvdec, keeping its exit status in $rc, its stderr in $err, its stdout in $out.
run() {
    "$kvdec" "$@" 2>"$work/stderr" >"$work/stdout"
    rc=$?
    err=$(cat "$work/stderr")
    out=$(cat "$work/stdout")
}

count() { find "$1" -name "$2" | wc -l; }
probe() { # FILE ENTRIES: one value per line
    ffprobe -v error -select_streams v:0 -show_entries "$2" -of default=nw=1:nk=1 "$1"
}
frames_of() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
# Average PSNR of two pictures (or picture sequences) in RGB.
psnr() {
    ffmpeg -nostdin -v info -i "$1" -i "$2" -lavfi "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr" -f null - 2>&1 |
        sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a == "inf" || a + 0 >= b + 0) }'; }
pixels_md5() { ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt "${2:-rgb24}" - | md5sum | cut -d' ' -f1; }
# One md5 per video frame, in order.
frame_md5s() { ffmpeg -nostdin -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#' | awk -F', *' '{ print $6 }'; }
# Seconds the video stream lasts: its duration, or Matroska's DURATION tag.
video_seconds() {
    ffprobe -v error -select_streams v:0 -show_entries stream=duration:stream_tags=DURATION -of default=nw=1:nk=1 "$1" |
        awk -F: '$0 != "N/A" { s = NF == 3 ? $1 * 3600 + $2 * 60 + $3 : $1; printf "%.3f\n", s; exit }'
}
audio_md5() { ffmpeg -nostdin -v error -i "$1" -map "0:a:$2" -f s16le - | md5sum | cut -d' ' -f1; }
no_partial_files() { [ -z "$(find "$work" -name '.*.kvdec-*')" ]; }
has() { grep -qF -- "$1" <<<"$2"; }

# ---- fixtures ------------------------------------------------------------
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 3 pattern%d.ppm
for i in 1 2 3; do cjpeg -baseline -quality 85 -outfile pattern$i.jpg pattern$i.ppm; done
cjpeg -baseline -quality 85 -restart 1 -outfile restart.jpg pattern2.ppm
"$kvmux" --rate 10 good.avi pattern1.jpg pattern2.jpg restart.jpg
"$kvmux" --tag XJPG --rate 10 xjpg.avi pattern1.jpg
# A frame cut inside its tables: markers stay, decoding fails.
head -c 200 pattern2.jpg >damaged.jpg
printf '\xff\xd9' >>damaged.jpg
"$kvmux" --rate 10 damaged.avi pattern1.jpg damaged.jpg pattern3.jpg
# Headers whole, the scan cut short: the frame header reads, decoding fails.
sos=$(LC_ALL=C grep -obUaP '\xff\xda' pattern2.jpg | head -1 | cut -d: -f1)
{ head -c $((sos + 300)) pattern2.jpg; printf '\xff\xd9'; } >cut.jpg
"$kvmux" --tag MJPG --bits 24 --rate 10 mjpg.avi pattern1.jpg
# A 24-bit header on a 'JPG ' stream is mended (kvdec_files_test.sh); on 'YUY2' it stands.
ffmpeg -nostdin -v error -i pattern1.ppm -pix_fmt yuyv422 -f rawvideo bits24.yuy2
"$kvmux" --tag YUY2 --bits 24 --size 320x240 --rate 10 bits24.avi bits24.yuy2
"$kvmux" --tag KP22 --rate 10 kp22.avi pattern1.jpg
"$kvsample" 800 600 75 big.jpg
"$kvmux" --rate 10 big.avi big.jpg
ffmpeg -nostdin -v error -f lavfi -i sine=duration=0.2 -c:a pcm_s16le audio.avi
printf 'RIFF\x10\x00\x00\x00AVI garbage that is no header' >broken.avi
echo "plain text" >text.txt
mkdir unreadable.jpg
touch notadir
head -c 1000 /dev/zero >short.yuy2
ffmpeg -nostdin -v error -i pattern1.ppm -pix_fmt yuyv422 -f rawvideo frame.yuy2
# A capture: two audio streams, frames 0, 2 and 5 dropped (empty chunks).
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.6 -ac 1 -ar 8000 -c:a pcm_s16le tone1.wav
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=880:duration=0.6 -ar 16000 -c:a pcm_s16le tone2.wav
: >empty.jpg
"$kvmux" --rate 10 --audio tone1.wav --audio tone2.wav held.avi \
    empty.jpg pattern1.jpg empty.jpg pattern2.jpg pattern3.jpg empty.jpg
# The same clip cut short: frames it declares are never reached.
head -c 40000 held.avi >truncated.avi

# Frames the codec refuses, one of each kind, made by the real encoders.
cjpeg -progressive -outfile progressive.jpg pattern1.ppm
cjpeg -arithmetic -outfile arithmetic.jpg pattern1.ppm
ffmpeg -nostdin -v error -i pattern1.ppm -c:v ljpeg -pix_fmt yuvj420p -strict -1 lossless.jpg
cjpeg -sample 2x1 -outfile s422.jpg pattern1.ppm
cjpeg -sample 1x1 -outfile s444.jpg pattern1.ppm
cjpeg -sample 2x2,1x1,2x2 -outfile s212.jpg pattern1.ppm
# The height left to a DNL segment at the end of the scan (SOF0 gives 0 lines).
python3 - <<'PY'
frame = bytearray(open("pattern1.jpg", "rb").read())
sof = frame.find(b"\xff\xc0")
height = frame[sof + 5:sof + 7]
frame[sof + 5:sof + 7] = b"\0\0"
open("dnl.jpg", "wb").write(frame[:-2] + b"\xff\xdc\x00\x04" + height + b"\xff\xd9")
PY
cjpeg -grayscale -outfile gray.jpg pattern1.ppm
cjpeg -optimize -outfile optimized.jpg pattern1.ppm
ffmpeg -nostdin -v error -i pattern1.ppm -pix_fmt yuvj420p ffmpeg.jpg
ffmpeg -nostdin -v error -i pattern1.ppm -vf scale=160:120 small.ppm
cjpeg -outfile small.jpg small.ppm
head -c 5000 pattern1.jpg >noend.jpg
# Chroma sampling factors of 0 (the frame header's bytes for Cb and Cr).
cp pattern1.jpg zerosampling.jpg
sof=$(LC_ALL=C grep -obUaP '\xff\xc0' pattern1.jpg | head -1 | cut -d: -f1)
for component in 1 2; do
    printf '\x00' | dd of=zerosampling.jpg bs=1 seek=$((sof + 11 + 3 * component)) conv=notrunc status=none
done
# Entropy-coded data overwritten (no marker bytes written), headers whole.
cp pattern1.jpg scrambled.jpg
printf '\x11\x22\x33\x44\x55\x66\x77\x12\x34\x56\x78\x01\x23\x45\x67' |
    dd of=scrambled.jpg bs=1 seek=$((sos + 400)) conv=notrunc status=none
# name | frame | what kvdec must say. Frames with Huffman tables of their own
# ("own tables") decode once the codec takes such tables; then no reason is
# given for them, and the frames must decode.
reasons=(
    "progressive|progressive.jpg|a progressive JPEG frame; the codec decodes baseline frames only"
    "lossless|lossless.jpg|a lossless JPEG frame; the codec decodes baseline frames only"
    "arithmetic|arithmetic.jpg|arithmetic-coded; the codec decodes baseline (Huffman-coded) frames only"
    "4:2:2|s422.jpg|sampled 4:2:2; the codec decodes 4:2:0 frames only"
    "4:4:4|s444.jpg|sampled 4:4:4; the codec decodes 4:2:0 frames only"
    "2x2,1x1,2x2|s212.jpg|sampled with its own sampling factors; the codec decodes 4:2:0 frames only"
    "grayscale|gray.jpg|grayscale (one component); the codec decodes three components (Y, Cb, Cr) only"
    "other size|small.jpg|sized 160x120, not the stream's 320x240"
    "cut short|noend.jpg|cut short (no end-of-image marker)"
    "cut in its tables|damaged.jpg|cut short (it ends inside its headers)"
    "own tables: cjpeg -optimize|optimized.jpg|damaged entropy-coded data (coded with Huffman tables of its own)"
    "own tables: ffmpeg's mjpeg|ffmpeg.jpg|damaged entropy-coded data (coded with Huffman tables of its own)"
    "zero chroma sampling factors|zerosampling.jpg|sampled with its own sampling factors; the codec decodes 4:2:0 frames only"
    "scrambled scan|scrambled.jpg|damaged entropy-coded data"
)

# ---- bad input: one clear line on stderr, a non-zero exit -----------------
echo existing >taken.y4m
echo existing >taken.png
mkdir -p taken-frames && echo existing >taken-frames/frame-000007.png
mkfifo pipe.avi
mkdir adir
# name | expected exit | stderr must contain | arguments
cases=(
    "missing file|1|cannot open|-o out nosuch.avi"
    "unreadable file|1|cannot read|-o out unreadable.jpg"
    "neither AVI nor JPEG|1|neither an AVI file nor a JPEG frame|-o out text.txt"
    "broken AVI header|1|holds no stream header|-o out broken.avi"
    "no video stream|1|has no video stream|-o out audio.avi"
    "tag the codec refuses|1|stream tag 'MJPG'|-o out mjpg.avi"
    "bit count the codec refuses|1|bit count must be 16 or 12, not 24|-o out bits24.avi"
    "tag without a conversion|1|no conversion for it|-o out kp22.avi"
    "frame too large|1|at most 640x480|-o out big.avi"
    "output directory is a file|1|exists and is not a directory|-o notadir good.avi"
    "output directory cannot be made|1|cannot create output directory|-o notadir/sub good.avi"
    "Y4M file cannot be written|1|cannot write notadir/x.y4m|--y4m notadir/x.y4m good.avi"
    "AVI file cannot be written|1|cannot write notadir/x.avi|--avi notadir/x.avi good.avi"
    "Matroska file cannot be written|1|cannot write notadir/x.mkv|--mkv notadir/x.mkv good.avi"
    "existing Y4M file|1|taken.y4m exists; give -y to overwrite it|-o fresh --y4m taken.y4m good.avi"
    "existing PNG file|1|taken.png exists; give -y|pattern1.jpg taken.png"
    "existing PNG frame|1|taken-frames/frame-000007.png exists; give -y|-o taken-frames good.avi"
    "output is a directory|1|adir is a directory|--mkv adir good.avi"
    "AVI into a FIFO|1|cannot be written into the pipe pipe.avi|--avi pipe.avi good.avi"
    "short raw YUY2 frame|1|short.yuy2 holds 1000 bytes; a 320x240 YUY2 frame is 153600 bytes|--size 320x240 short.yuy2 short.png"
    "damaged single frame|1|frame 0 did not decode: damaged entropy-coded data|cut.jpg cut.png"
    "clip into one PNG|1|single PNG file takes a single frame|good.avi one.png"
    "unknown format|2|unknown --format rgb8|--format rgb8 -o out good.avi"
    "unknown format, --opt=value|2|unknown --format rgb8|--format=rgb8 -o out good.avi"
    "unknown path|2|unknown --path turbo|--path turbo -o out good.avi"
    "unknown option|2|unknown option --frobnicate|--frobnicate good.avi"
    "value for a flag|2|option --strict takes no value|--strict=1 -o out good.avi"
    "bad job count|2|--jobs wants a count from 1 to 64, not 0|--jobs 0 -o out good.avi"
    "AVI to standard output|2|an AVI file cannot go to standard output|--avi - good.avi"
    "two outputs to standard output|2|only one output can go to standard output|--y4m - --mkv - good.avi"
    "no output|2|no output|good.avi"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name want message args <<<"$c"
    # shellcheck disable=SC2086
    run $args
    check "$name: exit $rc, want $want" [ "$rc" -eq "$want" ]
    check "$name: stderr '$err' lacks '$message'" has "$message" "$err"
    if [ "$want" -eq 1 ]; then
        check "$name: one line on stderr, got: $err" [ "$(wc -l <<<"$err")" -eq 1 ]
    fi
done
check "no output directory was left by refused runs" eval '[ ! -e out ] && [ ! -e fresh ]'
check "no PNG was left by failed single frames" eval '[ ! -e short.png ] && [ ! -e cut.png ]'
check "refused outputs are untouched" [ "$(cat taken.y4m taken.png taken-frames/frame-000007.png)" = "$(printf 'existing\nexisting\nexisting')" ]
check "the FIFO is still a FIFO" [ -p pipe.avi ]
check "no temporary files are left by refused runs" no_partial_files
run --info mjpg.avi
check "--info of a refused tag: exit 1" [ "$rc" -eq 1 ]
check "--info of a refused tag: the tags it takes" has "it decodes the stream tags 'JPG ' and 'XJPG' (JPEG frames) and 'YUY2'" "$out"
# A clip of another codec is refused for its tag alone: its bit count is no matter.
check "--info of a refused tag: says nothing of its bits: $out" not grep -q "bit" <<<"$(grep refuses <<<"$out")"
run -o out mjpg.avi
check "a refused tag: the words name the tag only: $err" \
    [ "$err" = "kvdec: mjpg.avi: the codec refuses stream tag 'MJPG' 320x240 (ICERR_BADFORMAT): it decodes the stream tags 'JPG ' and 'XJPG' (JPEG frames) and 'YUY2' (packed 4:2:2)" ]

# ---- command-line conventions --------------------------------------------
run --help
check "--help: exit 0 on stdout" eval '[ "$rc" -eq 0 ] && [ -z "$err" ]'
for want in "Usage: kvdec" "--mkv FILE" "--framemd5 FILE" "--png-level N" "--jobs N" "-y, --overwrite" "Exit status:" "130" \
    "computed from the clamped" "luma is not the frame's own (--format yuy2 keeps it)"; do
    check "--help lists '$want'" has "$want" "$out"
done
# Every option --help lists is one the parser takes, with the value --help
# gives it or none, and a name --help does not list is refused.
help=$out
listed=$(sed -n 's/^  \(-[a-z],\)\? *\(--\?[a-z0-9-]*\)\( [A-Za-z/]*\)\?  .*/\1 \2\3/p; s/^  INPUT, \(-i\) \(INPUT\)  .*/\1 \2/p' <<<"$help" |
    awk '{ if (NF == 3) print $1 $2, $3; else if ($1 ~ /,$/) print $1 $2; else print }')
check "every option row of --help read" [ "$(wc -l <<<"$listed")" -eq "$(grep -cE '^  (-|INPUT, -i)' <<<"$help")" ]
while read -r names value; do
    for name in ${names//,/ }; do
        run "$name"
        if [ -n "$value" ]; then
            check "--help's $name takes a value ($err)" has "missing value for $name" "$err"
        else
            check "--help's $name is a switch ($err)" eval '! has "unknown option" "$err" && ! has "missing value" "$err"'
        fi
    done
done <<<"$listed"
run --no-such-option x.avi
check "an option --help does not list: refused ($err)" eval '[ "$rc" -eq 2 ] && has "unknown option --no-such-option" "$err"'
run -h
check "-h is --help" eval '[ "$rc" -eq 0 ] && has "Exit status:" "$out"'
version=$(sed -n 's/^project(kv5820 VERSION \([0-9.]*\).*/\1/p' "$samples/../CMakeLists.txt")
run --version
check "--version: kvdec $version, got '$out'" eval '[ "$rc" -eq 0 ] && [ "$out" = "kvdec $version" ]'
cp pattern1.jpg ./-dash.jpg
run -q -- -dash.jpg dash.png
check "--: a file named like an option ($err)" eval '[ "$rc" -eq 0 ] && [ -f dash.png ]'
run -q --format=yuy2 --y4m=eq.y4m good.avi
check "--opt=value: yuy2 Y4M ($err)" eval '[ "$rc" -eq 0 ] && [ "$(probe eq.y4m stream=pix_fmt)" = yuv422p ]'
run -q -o q-damaged damaged.avi
check "-q: exit 3 and nothing on stderr, got: $err" eval '[ "$rc" -eq 3 ] && [ -z "$err" ]'
run -v -o v-damaged damaged.avi
check "-v: a line for the frame" has "frame 1 did not decode: cut short (it ends inside its headers)" "$err"

# ---- clips and frames ----------------------------------------------------
run -o frames good.avi
check "good clip: exit $rc ($err)" [ "$rc" -eq 0 ]
check "good clip: three PNG frames" [ "$(count frames 'frame-*.png')" -eq 3 ]
check "good clip: summary" has "3 frames: 3 decoded, 0 held (empty), 0 failed, 0 not reached" "$err"
check "good clip: no progress line when stderr is not a terminal" [ "$(tr -cd '\r' <<<"$err" | wc -c)" -eq 0 ]
# The clip holds pictures 1, 2 and 2 again (with restart intervals).
for n in 0 1 2; do
    picture=$((n == 0 ? 1 : 2))
    p=$(psnr "frames/frame-00000$n.png" "pattern$picture.ppm")
    check "good clip: frame $n looks like its picture (PSNR $p dB)" at_least "$p" 24
done
p=$(psnr frames/frame-000000.png pattern2.ppm)
check "good clip: frames are not all alike (frame 0 vs picture 2: $p dB)" awk -v a="$p" 'BEGIN { exit !(a + 0 < 24) }'
run -o frames good.avi
check "existing frames are kept without -y" eval '[ "$rc" -eq 1 ] && has "give -y" "$err"'
run -y -o frames good.avi
check "-y: the frames are written again ($err)" [ "$rc" -eq 0 ]

run pattern1.jpg single.png
check "single frame: exit $rc ($err)" [ "$rc" -eq 0 ]
check "single frame is frame 0 of the clip" [ "$(pixels_md5 single.png)" = "$(pixels_md5 frames/frame-000000.png)" ]
"$kvdec" -q pattern1.jpg - >stdout.png
check "single frame to standard output" [ "$(pixels_md5 stdout.png)" = "$(pixels_md5 single.png)" ]
run -q restart.jpg restart.png
check "restart intervals: same picture as without" at_least "$(psnr restart.png frames/frame-000001.png)" 40
run -q -o xjpg xjpg.avi
check "'XJPG' decodes like 'JPG '" [ "$(pixels_md5 xjpg/frame-000000.png)" = "$(pixels_md5 frames/frame-000000.png)" ]

# Damaged frame: counted, held in the streams, its reason once; --strict stops.
run -o damaged --y4m damaged.y4m damaged.avi
check "damaged frame: exit 3, got $rc" [ "$rc" -eq 3 ]
check "damaged frame: the reason, once" has "1 frame did not decode (frame 1): cut short" "$err"
check "damaged frame: counted" has "3 frames: 2 decoded, 0 held (empty), 1 failed" "$err"
check "damaged frame: the others are written, numbered by source frame" eval '[ -f damaged/frame-000000.png ] && [ -f damaged/frame-000002.png ]'
check "damaged frame: no PNG for it" [ ! -e damaged/frame-000001.png ]
check "damaged frame: Y4M repeats frame 0 in its place" [ "$(frame_md5s damaged.y4m | sed -n 2p)" = "$(frame_md5s damaged.y4m | sed -n 1p)" ]
run --strict -o strict --y4m strict.y4m damaged.avi
check "strict: exit 1, got $rc" [ "$rc" -eq 1 ]
check "strict: names the frame" has "frame 1 did not decode" "$err"
check "strict: stops at it" eval '[ -f strict/frame-000000.png ] && [ ! -e strict/frame-000002.png ]'
check "strict: what was written is whole" eval '[ "$(frames_of strict/frame-000000.png)" -eq 1 ] && [ "$(frames_of strict.y4m)" -eq 1 ]'
check "no temporary files are left" no_partial_files

# Interrupted: the frames done so far are whole, in every output. The Y4M
# stream goes into a FIFO whose reader takes 10 frames (4:4:4, 230406 bytes
# each), then interrupts kvdec, then takes the rest: kvdec is held at that
# point until the signal is sent, whatever the machine's speed.
mapfile -t many < <(for _ in $(seq 1000); do echo pattern1.jpg; done)
"$kvmux" --rate 10 long.avi "${many[@]}"
mkfifo int-fifo.y4m
"$kvdec" -o int --y4m int-fifo.y4m --avi int.avi --mkv int.mkv long.avi 2>/dev/null &
pid=$!
{
    dd bs=230406 count=10 iflag=fullblock status=none
    kill -INT "$pid"
    cat
} <int-fifo.y4m >int.y4m
wait "$pid"
rc=$?
done_frames=$(count int 'frame-*.png')
check "interrupted: exit 130, got $rc" [ "$rc" -eq 130 ]
check "interrupted: stopped part-way ($done_frames frames)" eval '[ "$done_frames" -ge 9 ] && [ "$done_frames" -lt 1000 ]'
for f in int.y4m int.avi int.mkv; do
    check "interrupted: $f holds the same frames" [ "$(frames_of $f)" -eq "$done_frames" ]
done
check "interrupted: no temporary files are left" no_partial_files

# Every output, every output format: read back by ffprobe and ffmpeg.
for format in rgb24 rgb32 rgb555 yuy2; do
    run -q --format "$format" -o "png-$format" --y4m "$format.y4m" --avi "$format.avi" --mkv "$format.mkv" good.avi
    check "$format: exit $rc, nothing on stderr ($err)" eval '[ "$rc" -eq 0 ] && [ -z "$err" ]'
    for f in "$format.y4m" "$format.avi" "$format.mkv"; do
        check "$f: 3 frames of 320x240 at 10/1" [ "$(frames_of "$f") $(probe "$f" stream=width,height,r_frame_rate | tr '\n' ' ')" = "3 320 240 10/1 " ]
    done
    check "$format: PNG looks like the picture" at_least "$(psnr "png-$format/frame-000000.png" pattern1.ppm)" 22
    check "$format: Y4M matches the PNG frames" at_least "$(psnr "$format.y4m" "png-$format/frame-%06d.png")" 35
    check "$format: Matroska is FFV1" [ "$(probe "$format.mkv" stream=codec_name)" = ffv1 ]
done
for format in rgb24 rgb32 rgb555; do
    check "$format AVI holds exactly the PNG pixels" [ "$(pixels_md5 $format.avi)" = "$(pixels_md5 "png-$format/frame-%06d.png")" ]
    check "$format Matroska holds exactly the PNG pixels" [ "$(pixels_md5 $format.mkv)" = "$(pixels_md5 "png-$format/frame-%06d.png")" ]
done
check "rgb32 AVI is opaque" [ "$(ffmpeg -nostdin -v error -i rgb32.avi -vf alphaextract -f rawvideo -pix_fmt gray - | tr -d '\377' | wc -c)" -eq 0 ]
check "rgb Matroska declares no alpha" [ "$(probe rgb24.mkv stream=pix_fmt)" = bgr0 ]
check "yuy2 Matroska holds exactly the codec's samples" [ "$(pixels_md5 yuy2.mkv yuv422p)" = "$(pixels_md5 yuy2.avi yuv422p)" ]
check "yuy2 Y4M holds exactly the codec's samples" [ "$(pixels_md5 yuy2.y4m yuv422p)" = "$(pixels_md5 yuy2.avi yuv422p)" ]
check "rgb24 and rgb32 give the same pixels" [ "$(pixels_md5 'png-rgb24/frame-%06d.png')" = "$(pixels_md5 'png-rgb32/frame-%06d.png')" ]
check "yuy2 Y4M: 4:2:2, limited range" grep -qa "C422 .*XCOLORRANGE=LIMITED" <(head -1 yuy2.y4m)
check "rgb Y4M: 4:4:4, limited range" grep -qa "C444 .*XCOLORRANGE=LIMITED" <(head -1 rgb24.y4m)
# PNG frames are RGB: with --format yuy2 they are the codec's own RGB of
# each frame, on both paths and at an odd width, beside outputs that keep
# the codec's YUY2 samples; and of a raw YUY2 frame, its RGB.
ffmpeg -nostdin -v error -i pattern1.ppm -vf scale=227:35 odd1.ppm
cjpeg -outfile odd1.jpg odd1.ppm
"$kvmux" --rate 10 odd.avi odd1.jpg pattern1.jpg
"$kvmux" --rate 10 even.avi pattern1.jpg restart.jpg
for path in reference fast; do
    for clip in odd even; do
        rm -rf png-rgb png-yuy2
        run -q --path $path --format rgb24 -o png-rgb "$clip.avi"
        run -q -y --path $path --format yuy2 -o png-yuy2 --avi "$clip-yuy2.avi" "$clip.avi"
        check "$path $clip: PNG frames of --format yuy2 are the codec's RGB ($err)" \
            [ "$(pixels_md5 'png-yuy2/frame-%06d.png')" = "$(pixels_md5 'png-rgb/frame-%06d.png')" ]
        check "$path $clip: beside them, the AVI keeps YUY2" [ "$(probe "$clip-yuy2.avi" stream=pix_fmt)" = yuyv422 ]
    done
    run -q -y --path $path --size 320x240 --format yuy2 frame.yuy2 yuy2-raw.png
    run -q -y --path $path --size 320x240 --format rgb24 frame.yuy2 rgb-raw.png
    check "$path: a raw YUY2 frame's PNG with --format yuy2 is the codec's RGB" \
        [ "$(pixels_md5 yuy2-raw.png)" = "$(pixels_md5 rgb-raw.png)" ]
done

# ---- source timing and audio ---------------------------------------------
run -o held-png --y4m held.y4m --avi held-out.avi --mkv held.mkv held.avi
check "held clip: exit $rc ($err)" [ "$rc" -eq 0 ]
check "held clip: counts" has "6 frames: 3 decoded, 3 held (empty), 0 failed, 0 not reached" "$err"
check "held clip: Y4M has no audio, said once" [ "$(grep -c "Y4M carries no audio: 2 audio streams" <<<"$err")" -eq 1 ]
run -v --null held.avi
check "held clip, -v: a line per held frame" [ "$(grep -o 'frame [0-9]* is an empty chunk' <<<"$err" | tr '\n' ' ')" = "frame 0 is an empty chunk frame 2 is an empty chunk frame 5 is an empty chunk " ]
# The same clip with its video chunks named '00db', as for uncompressed
# frames: the file's index counts them alike, so the last frame, an empty
# chunk the demuxer gives no packet for, is still held.
perl -pe 's/00dc/00db/g' held.avi >held-db.avi
run -v --null held-db.avi
check "held clip, '00db' chunks: the same frames held ($err)" \
    has "6 frames: 3 decoded, 3 held (empty), 0 failed, 0 not reached" "$err"
check "held clip: PNG numbered by source frame" eval '[ "$(cd held-png && echo *)" = "frame-000001.png frame-000003.png frame-000004.png" ]'
mapfile -t y4m_frames < <(frame_md5s held.y4m)
check "held clip: Y4M has all 6 frames" [ "${#y4m_frames[@]}" -eq 6 ]
check "held clip: Y4M frames 0 and 2 repeat frame 1, 5 repeats 4" [ "${y4m_frames[0]}${y4m_frames[2]}${y4m_frames[5]}" = "${y4m_frames[1]}${y4m_frames[1]}${y4m_frames[4]}" ]
check "held clip: Y4M frames 1, 3, 4 differ" [ "$(printf '%s\n' "${y4m_frames[1]}" "${y4m_frames[3]}" "${y4m_frames[4]}" | sort -u | wc -l)" -eq 3 ]
check "held clip: AVI declares 6 frames" [ "$(probe held-out.avi stream=nb_frames)" -eq 6 ]
check "held clip: AVI frames at their source times" [ "$(probe held-out.avi packet=pts | tr '\n' ' ')" = "1 3 4 " ]
check "held clip: Matroska frames at their source times, the last repeated at the end" [ "$(probe held.mkv packet=pts_time | tr '\n' ' ')" = "0.100000 0.300000 0.400000 0.500000 " ]
check "held clip: Matroska's last frame is a repeat" [ "$(frame_md5s held.mkv | sed -n 4p)" = "$(frame_md5s held.mkv | sed -n 3p)" ]
for f in held-out.avi held.mkv; do
    check "$f: the video lasts the source's 6 frames, held ones at the end included" [ "$(video_seconds "$f")" = 0.600 ]
    check "$f: two audio streams" [ "$(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 "$f" | wc -l)" -eq 2 ]
    for a in 0 1; do
        check "$f: audio stream $a decodes to the source's samples" [ "$(audio_md5 "$f" $a)" = "$(audio_md5 held.avi $a)" ]
    done
done
run -q --y4m truncated.y4m truncated.avi
check "truncated clip: frames not reached are counted" eval '[ "$rc" -eq 0 ] && [ -z "$err" ]'
run --null truncated.avi
check "truncated clip: counts ($err)" grep -qE "6 frames: 1 decoded, 1 held \(empty\), 0 failed, 4 not reached" <<<"$err"

# Stream layouts: audio before the video; two video streams, of which the
# one of the higher bit rate is taken (libavformat's choice), wherever it is.
# name | clip | the one-stream clip whose frames (and audio) it must give
mapfile -t ten_small < <(for _ in $(seq 10); do echo small.jpg; done)
mapfile -t ten_pattern < <(for i in $(seq 10); do echo "pattern$((i % 3 + 1)).jpg"; done)
"$kvmux" --rate 10 small10.avi "${ten_small[@]}"
"$kvmux" --rate 10 pattern10.avi "${ten_pattern[@]}"
"$kvmux" --rate 10 --audio tone1.wav pattern10-audio.avi "${ten_pattern[@]}"
ffmpeg -nostdin -v error -i tone1.wav -i pattern10.avi -map 0:a -map 1:v -c copy audio-first.avi
ffmpeg -nostdin -v error -i small10.avi -i pattern10.avi -map 0:v -map 1:v -c copy video-second.avi
ffmpeg -nostdin -v error -i pattern10.avi -i small10.avi -map 0:v -map 1:v -c copy video-first.avi
layouts=(
    "audio first|audio-first.avi|pattern10-audio.avi"
    "two video streams, the richer second|video-second.avi|pattern10.avi"
    "two video streams, the richer first|video-first.avi|pattern10.avi"
)
for c in "${layouts[@]}"; do
    IFS='|' read -r name clip one <<<"$c"
    run -q --mkv "layout-$clip.mkv" "$clip"
    check "$name: exit $rc ($err)" [ "$rc" -eq 0 ]
    "$kvdec" -q -y --mkv "layout-$one.mkv" "$one"
    check "$name: the frames of $one" [ "$(frame_md5s "layout-$clip.mkv" | tr '\n' ' ')" = "$(frame_md5s "layout-$one.mkv" | tr '\n' ' ')" ]
    audio=$(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 "$one" | wc -l)
    check "$name: $audio audio streams, as $one" [ "$(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 "layout-$clip.mkv" | wc -l)" -eq "$audio" ]
    if [ "$audio" -gt 0 ]; then
        check "$name: the audio of $one" [ "$(audio_md5 "layout-$clip.mkv" 0)" = "$(audio_md5 "$one" 0)" ]
    fi
done

# ---- pipes and special files ---------------------------------------------
check "Y4M piped into ffprobe" [ "$("$kvdec" -q --y4m - held.avi | frames_of -)" -eq 6 ]
check "Matroska piped into ffprobe" [ "$("$kvdec" -q --mkv - held.avi | frames_of -)" -eq 4 ]
mkfifo pipe.y4m
frames_of pipe.y4m >fifo-frames &
run -q --y4m pipe.y4m good.avi
wait
check "FIFO: written in place ($err)" eval '[ "$rc" -eq 0 ] && [ "$(cat fifo-frames)" -eq 3 ]'
check "FIFO: still a FIFO" [ -p pipe.y4m ]
run -q --y4m /dev/full good.avi
check "a full device: exit 1, one line ($err)" eval '[ "$rc" -eq 1 ] && has "cannot write /dev/full: No space left on device" "$err" && [ "$(wc -l <<<"$err")" -eq 1 ]'
check "the device is still a device" [ -c /dev/full ]
ln -s rgb24.mkv link.mkv
run -q --mkv link.mkv held.avi
check "a symlink to a file needs -y" eval '[ "$rc" -eq 1 ] && has "link.mkv exists; give -y" "$err"'
run -q -y --mkv link.mkv held.avi
check "-y: written through the symlink ($err)" eval '[ "$rc" -eq 0 ] && [ -L link.mkv ] && [ "$(frames_of rgb24.mkv)" -eq 4 ] && [ "$(probe rgb24.mkv packet=pts_time | head -1)" = 0.100000 ]'
check "no temporary files are left by pipes" no_partial_files

# ---- reasons for refused frames ------------------------------------------
for r in "${reasons[@]}"; do
    IFS='|' read -r name frame message <<<"$r"
    "$kvmux" --size 320x240 --rate 10 "reason.avi" "$frame" "$frame"
    run -q --null reason.avi
    if [ "${name#own tables}" != "$name" ] && [ "$rc" -eq 0 ]; then
        check "$name: both frames decode, nothing said ($err)" [ -z "$err" ]
        run -q -y "$frame" own.png
        check "$name: decodes to its picture" at_least "$(psnr own.png "$frame")" 30
        continue
    fi
    check "$name: exit 1 when every frame fails, got $rc" [ "$rc" -eq 1 ]
    check "$name: says '$message' once for both frames, got: $err" [ "$err" = "kvdec: 2 frames did not decode (first: frame 0): $message" ]
    run --info reason.avi
    check "$name: --info gives the same verdict" eval '[ "$rc" -eq 1 ] && has "not decodable: 0 of the first 2 frames decode" "$out" && has "$message" "$out"'
    # Alone, the frame gives its size as the stream's: the same words, but
    # for a frame whose header is cut off.
    case $name in "other size" | "cut in its tables") continue ;; esac
    run -q -y "$frame" alone.png
    check "$name, a lone frame: the same words, got: $err" [ "$err" = "kvdec: frame 0 did not decode: $message" ]
done
# A lone frame whose height comes in a DNL segment: what the codec makes of
# it inside a clip of its size.
"$kvmux" --size 320x240 --rate 10 dnl.avi dnl.jpg
rm -rf dnl-frames
run -q -o dnl-frames dnl.avi
run -q -y dnl.jpg dnl.png
check "DNL height, a lone frame: decoded as in a clip ($err)" cmp -s dnl.png dnl-frames/frame-000000.png
"$kvmux" --size 320x240 --rate 10 mixed.avi pattern1.jpg progressive.jpg s422.jpg progressive.jpg pattern2.jpg
run -y -o mixed --y4m mixed.y4m mixed.avi
check "mixed clip: exit 3" [ "$rc" -eq 3 ]
check "mixed clip: each reason once, with its count" eval '[ "$(grep -c '\''did not decode'\'' <<<"$err")" -eq 2 ] && has "2 frames did not decode (first: frame 1): a progressive" "$err" && has "1 frame did not decode (frame 2): sampled 4:2:2" "$err"'
check "mixed clip: Y4M keeps all 5 frames" [ "$(frames_of mixed.y4m)" -eq 5 ]
run --info good.avi
check "--info: exit $rc" [ "$rc" -eq 0 ]
for want in "tag:       'JPG '" "size:      320x240, 16 bits" "frames:    3" "rate:      10/1" \
    "query:     ICERR_OK" "proposes:  RGB 320x240, 16 bits, 153600 bytes" "verdict:   decodable (the first 3 frames decode)"; do
    check "--info shows '$want'" has "$want" "$out"
done
run --info mixed.avi
check "--info of a partly decodable clip" eval '[ "$rc" -eq 0 ] && has "partly decodable: 2 of the first 5 frames decode" "$out" && has "refused:   2 frames: a progressive" "$out"'

# ---- the codec library beside the executable file -------------------------
# Run from a folder without the library: a link to the tool in another
# folder (named by path, or found on the PATH) loads the library beside the
# file it links to; a copy there has none beside it.
mkdir -p elsewhere
ln -s "$kvdec" elsewhere/kvdec
ln -s "$build/kvinfo" elsewhere/kvinfo
cp "$kvdec" elsewhere/kvdec-copy
# name | expected exit | output (stdout and stderr) must match | command
library_cases=(
    "kvdec through a link|0|^$|elsewhere/kvdec -q -y pattern1.jpg linked.png"
    "kvdec through a link on the PATH|0|^$|env PATH=$work/elsewhere:$PATH kvdec -q -y pattern1.jpg linked-path.png"
    "kvinfo through a link, no argument|0|DRV_OPEN   -> instance|elsewhere/kvinfo"
    "a copy of kvdec with no library beside it|1|cannot load the codec: $work/elsewhere/libkv5820.so|elsewhere/kvdec-copy -q -y pattern1.jpg copied.png"
)
for c in "${library_cases[@]}"; do
    IFS='|' read -r name want pattern command <<<"$c"
    # shellcheck disable=SC2086
    said=$($command 2>&1)
    rc=$?
    check "$name: exit $rc, want $want" [ "$rc" -eq "$want" ]
    check "$name: '$said' lacks '$pattern'" grep -q -- "$pattern" <<<"$said"
done
for png in linked.png linked-path.png; do
    check "$png: the frame decoded" [ "$(pixels_md5 $png)" = "$(pixels_md5 single.png)" ]
done

# ---- paths, raw frames, samples, parallel decoding -----------------------
for path in reference fast; do
    run -q --path "$path" pattern1.jpg "path-$path.png"
    check "--path $path: exit $rc ($err)" [ "$rc" -eq 0 ]
    check "--path $path: looks like the picture" at_least "$(psnr "path-$path.png" pattern1.ppm)" 22
done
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
# Several instances at once give the very same files and words as one: a
# JPEG clip with held and refused frames, and a 'YUY2' clip.
mapfile -t cycle < <(for _ in $(seq 8); do printf '%s\n' pattern1.jpg pattern2.jpg restart.jpg progressive.jpg empty.jpg pattern3.jpg; done)
"$kvmux" --rate 10 cycle.avi "${cycle[@]}"
for clip in cycle.avi "$samples/clip-160x120-yuy2.avi"; do
    name=$(basename "$clip" .avi)
    for jobs in 1 4; do
        run --jobs $jobs -o "$name-jobs$jobs" --y4m "$name-jobs$jobs.y4m" --avi "$name-jobs$jobs.avi" --mkv "$name-jobs$jobs.mkv" "$clip"
        check "$name, --jobs $jobs: exit $rc" eval '[ "$rc" -eq "$([ "$name" = cycle ] && echo 3 || echo 0)" ]'
        sed 's/; [0-9.]* s, [0-9.]* frames\/s$//' "$work/stderr" >"$name-jobs$jobs.log"
    done
    for f in y4m avi mkv log; do
        check "$name: --jobs 4 gives the same $f" cmp -s "$name-jobs1.$f" "$name-jobs4.$f"
    done
    check "$name: --jobs 4 gives the same PNG frames" diff -r "$name-jobs1" "$name-jobs4"
done
check "cycle clip: every frame counted" grep -q "48 frames: 32 decoded, 8 held (empty), 8 failed" cycle-jobs1.log

# Frames decoded in part: a restart marker lost (its interval given up), or
# no scan for the chroma planes. Those areas keep what the instance decoded
# before, so each such frame is decoded after the frames before it, as on one
# instance: the first frame (before any whole one), a chain of them, a failed
# frame between (its rows reach the next), a held one, and pictures that
# differ everywhere.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=320x240:rate=10,hue=H=2*PI*t/0.9" -frames:v 9 keep%d.ppm
for i in $(seq 9); do cjpeg -baseline -quality 85 -restart 1 -outfile keep$i.jpg keep$i.ppm; done
lose_restart() { # FILE N: the Nth restart marker (one a row) overwritten by two zero bytes
    local at
    at=$(LC_ALL=C grep -obUaP '\xff[\xd0-\xd7]' "$1" | sed -n "$2p" | cut -d: -f1)
    printf '\x00\x00' | dd of="$1" bs=1 seek="$at" conv=notrunc status=none
}
lose_restart keep1.jpg 12
lose_restart keep2.jpg 3
lose_restart keep3.jpg 3
lose_restart keep3.jpg 9
sos=$(LC_ALL=C grep -obUaP '\xff\xda' keep4.jpg | head -1 | cut -d: -f1)
{ head -c $((sos + 6000)) keep4.jpg; printf '\xff\xd9'; } >keep4-cut.jpg
lose_restart keep5.jpg 1
lose_restart keep5.jpg 6
printf '0;\n1;\n2;\n' >separate.scans
cjpeg -baseline -scans separate.scans -outfile keep8-scans.jpg keep8.ppm
sos=$(LC_ALL=C grep -obUaP '\xff\xda' keep8-scans.jpg | sed -n 2p | cut -d: -f1)
{ head -c "$sos" keep8-scans.jpg; printf '\xff\xd9'; } >keep8.jpg
lose_restart keep9.jpg 5
"$kvmux" --rate 10 partial.avi keep1.jpg keep2.jpg keep3.jpg keep4-cut.jpg keep5.jpg empty.jpg keep6.jpg keep7.jpg keep8.jpg keep9.jpg
for jobs in 1 2 3 4 8; do
    run --jobs $jobs --mkv "partial-jobs$jobs.mkv" --framemd5 "partial-jobs$jobs.framemd5" -o "partial-jobs$jobs" partial.avi
    check "frames decoded in part, --jobs $jobs: exit 3 (one failed) ($err)" [ "$rc" -eq 3 ]
    for frame in 0 1 2 4 9; do
        check "--jobs $jobs: frame $frame said to keep given-up intervals" has "frame $frame decoded in part: damaged entropy-coded data: " "$err"
    done
    check "--jobs $jobs: frame 8 said to keep its chroma" has "frame 8 decoded in part: no scan for 2 of its components" "$err"
    check "--jobs $jobs: no other frame decoded in part" [ "$(grep -c 'decoded in part' <<<"$err")" -eq 6 ]
done
# Row 3 of MCUs (picture rows 48 to 63) of frame 1 is frame 0's, as decoded in order.
crop_md5() { ffmpeg -nostdin -v error -i "$1" -vf "crop=320:12:0:50" -f rawvideo -pix_fmt rgb24 - | md5sum; }
check "a given-up interval shows the frame before" eval '[ "$(crop_md5 partial-jobs1/frame-000001.png)" = "$(crop_md5 partial-jobs1/frame-000000.png)" ]'
check "the rest of the frame is its own" not cmp -s <(pixels_md5 partial-jobs1/frame-000001.png) <(pixels_md5 partial-jobs1/frame-000000.png)
for jobs in 2 3 4 8; do
    for f in mkv framemd5; do
        check "frames decoded in part: --jobs $jobs gives the same $f as --jobs 1" cmp -s "partial-jobs$jobs.$f" "partial-jobs1.$f"
    done
    check "frames decoded in part: --jobs $jobs gives the same PNG frames" diff -r partial-jobs1 "partial-jobs$jobs"
done
# With --format yuy2 the PNG frames come from a second, RGB instance: it too
# decodes such frames in order.
for jobs in 1 3 8; do
    run -q --jobs $jobs --format yuy2 --mkv "partial-yuy2-jobs$jobs.mkv" -o "partial-yuy2-jobs$jobs" partial.avi
    check "frames decoded in part, --format yuy2, --jobs $jobs: exit 3 ($err)" [ "$rc" -eq 3 ]
done
for jobs in 3 8; do
    check "frames decoded in part, --format yuy2: --jobs $jobs gives the same Matroska" cmp -s "partial-yuy2-jobs$jobs.mkv" partial-yuy2-jobs1.mkv
    check "frames decoded in part, --format yuy2: --jobs $jobs gives the same PNG frames" diff -r partial-yuy2-jobs1 "partial-yuy2-jobs$jobs"
done

# The encoders work in parallel too: Matroska (with audio and held frames)
# and the PNG frames are the same for every --jobs.
for jobs in 1 3 8; do
    run -q --jobs $jobs --mkv "held-jobs$jobs.mkv" --framemd5 "held-jobs$jobs.framemd5" -o "held-par$jobs" held.avi
    check "held clip, --jobs $jobs: exit $rc ($err)" [ "$rc" -eq 0 ]
    run -q --jobs $jobs --mkv "cycle-par$jobs.mkv" --png-level 0 -o "cycle-png-level0-$jobs" cycle.avi
    check "cycle clip, --jobs $jobs, --png-level 0: exit 3 (frames refused) ($err)" [ "$rc" -eq 3 ]
done
for jobs in 3 8; do
    for f in held-jobs$jobs.mkv held-jobs$jobs.framemd5 cycle-par$jobs.mkv; do
        check "--jobs $jobs gives the same $f as --jobs 1" cmp -s "$f" "${f/$jobs./1.}"
    done
    check "--jobs $jobs gives the same PNG frames as --jobs 1" diff -r held-par1 "held-par$jobs"
    check "--jobs $jobs gives the same level-0 PNG frames" diff -r cycle-png-level0-1 "cycle-png-level0-$jobs"
done
check "held clip: Matroska as before the parallel encoders (frames, timing, audio)" [ "$(ffprobe -v error -show_entries packet=stream_index,pts,dts,flags,size -of csv held.mkv | md5sum)" = "$(ffprobe -v error -show_entries packet=stream_index,pts,dts,flags,size -of csv held-jobs8.mkv | md5sum)" ]

# ---- the archive form: FFV1 in Matroska ----------------------------------
# MediaConch keeps a database in HOME: one of this test's own, apart from other runs'.
mkdir -p "$work/mediaconch-home"
mediaconch() { HOME=$work/mediaconch-home command mediaconch "$@"; }
for f in rgb24.mkv yuy2.mkv held-jobs8.mkv; do
    check "$f: MediaConch says pass!" grep -q "^pass! " <(mediaconch "$f" 2>&1)
    check "$f: the video track is the default one" [ "$(probe "$f" stream_disposition=default)" = 1 ]
    mi=$(mediaconch -mi -ft "$f" 2>&1 | sed -n '/^Video/,/^$/p')
    for want in "Format_Version *: Version 3\." "coder_type *: Range Coder" "MaxSlicesCount *: 4" "ErrorDetectionType *: Per slice" "Format_Settings_GOP *: N=1"; do
        check "$f: MediaInfo finds '$want'" grep -qE "$want" <<<"$mi"
    done
done
run -q --mkv good-md5.mkv --framemd5 good.framemd5 good.avi
check "--framemd5: exit $rc ($err)" [ "$rc" -eq 0 ]
check "--framemd5: ffmpeg -f framemd5 of the file gives the very same list" diff <(ffmpeg -nostdin -v error -i good-md5.mkv -f framemd5 -) good.framemd5
check "--framemd5 with audio and held frames: the video's list" diff <(ffmpeg -nostdin -v error -i held-jobs1.mkv -map 0:v -f framemd5 -) held-jobs1.framemd5
run -q --format yuy2 --mkv yuy2-md5.mkv --framemd5 yuy2.framemd5 good.avi
check "--framemd5 of YUY2 planes" diff <(ffmpeg -nostdin -v error -i yuy2-md5.mkv -f framemd5 -) yuy2.framemd5
run -q --framemd5 alone.framemd5 good.avi
check "--framemd5 without --mkv: exit 2" eval '[ "$rc" -eq 2 ] && has "give --mkv FILE too" "$err" && [ ! -e alone.framemd5 ]'
run -q --mkv taken-md5.mkv --framemd5 good.framemd5 good.avi
check "--framemd5 onto an existing file needs -y" eval '[ "$rc" -eq 1 ] && has "good.framemd5 exists" "$err" && [ ! -e taken-md5.mkv ]'
run -q --png-level 10 -o level10 good.avi
check "--png-level 10: exit 2" eval '[ "$rc" -eq 2 ] && has "--png-level wants a level from 0 to 9" "$err"'
check "--png-level 0: larger files than the default level" [ "$(du -sb cycle-png-level0-1 | cut -f1)" -gt "$(du -sb cycle-jobs1 | cut -f1)" ]
all_pixels() { cat "$1"/*.png | ffmpeg -nostdin -v error -f image2pipe -c:v png -i - -f framemd5 - | grep -v '^#'; }
check "--png-level 0: the same pixels, frame by frame" eval '[ "$(all_pixels cycle-png-level0-1)" = "$(all_pixels cycle-jobs1)" ] && [ "$(all_pixels cycle-jobs1 | wc -l)" -eq 32 ]'
# The clip's INFO tags: shown by --info, carried into Matroska and AVI.
ffmpeg -nostdin -v error -i held.avi -map 0 -c copy -fflags +bitexact -metadata title="Harbour, 1987" \
    -metadata date=1987-06-01 -metadata comment="tape 4, side B" tagged.avi
run --info tagged.avi
for want in "title: Harbour, 1987" "date: 1987-06-01" "comment: tape 4, side B"; do
    check "--info shows the INFO tag '$want'" has "metadata:  $want" "$out"
done
run -q --mkv tagged.mkv --avi tagged-out.avi tagged.avi
for f in tagged.mkv tagged-out.avi; do
    tags=$(ffprobe -v error -show_entries format_tags -of default=nw=1 "$f" | tr 'A-Z' 'a-z')
    for want in "title=harbour, 1987" "date=1987-06-01" "comment=tape 4, side b"; do
        check "$f carries the tag $want" has "$want" "$tags"
    done
done

# Progress on a terminal: frames done of total, rate, time left.
if command -v script >/dev/null; then
    script -qec "'$kvdec' -o tty '$samples/clip-352x288.avi'" /dev/null >tty.log
    check "progress line on a terminal" grep -qa "frame 24 of 24, .* frames/s, .* left" tty.log
    script -qec "'$kvdec' -q -o tty-quiet '$samples/clip-352x288.avi'" /dev/null >tty-quiet.log
    check "-q: no progress line" not grep -qa "frame 24 of 24" tty-quiet.log
    check "-q: no summary" not grep -qa "24 decoded" tty-quiet.log
    script -qec "'$kvdec' --y4m - '$samples/clip-352x288.avi'" /dev/null >tty-stdout.log
    check "no stream onto a terminal" grep -qa "standard output is a terminal" tty-stdout.log
    check "no stream onto a terminal: nothing written" not grep -qa "YUV4MPEG2" tty-stdout.log
else
    echo "left out: progress on a terminal: script(1) is not installed"
    [ -z "${KV_LEFT_OUT:-}" ] || echo "kvdec_cli: progress on a terminal: script(1) is not installed" >>"$KV_LEFT_OUT"
fi

report
