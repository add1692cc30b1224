#!/bin/bash
# kvdec and the user's files: an input is never an output, files appear
# whole (temporary name, rename) or not at all, temporaries are recognisable
# and swept, memory follows the work and not a header's claims; clips FFmpeg
# writes, outputs by extension, FFmpeg-style options; odd widths in every
# output form against libjpeg-turbo's planes and ffmpeg's reading.
#   kvdec_files_test.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
kvdec=$build/kvdec
kvmux=$build/kvmux
kvsample=$build/kvsample
# shellcheck source=SCRIPTDIR/../checks.sh
source "$(dirname "$0")/../checks.sh"
enter_work_folder kvdec-files-test
# Every kvdec this test starts in the background and that still runs is
# stopped on any exit (jobs -p: this shell's own live jobs only).
stop_background() {
    local p
    for p in $(jobs -p); do kill -9 "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap stop_background EXIT

run() {
    "$kvdec" "$@" 2>"$work/stderr" >"$work/stdout"
    rc=$?
    err=$(cat "$work/stderr")
    out=$(cat "$work/stdout")
}
has() { grep -qF -- "$1" <<<"$2"; }
md5() { md5sum "$1" | cut -d' ' -f1; }
frames_of() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
pixels_md5() { ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt "${2:-rgb24}" - | md5sum | cut -d' ' -f1; }
temporaries() { find "$work" -name '.*.kvdec-*' | sort; }
# Reads a 320x240 4:4:4 Y4M stream (230406 bytes a frame) from FIFO: FRAMES
# frames, then sends SIGNAL to PID, then the rest. The kvdec writing it is
# held there until the signal is sent, whatever the machine's speed.
signal_after_frames() { # FIFO FRAMES SIGNAL PID
    {
        dd bs=230406 count="$2" iflag=fullblock status=none
        kill -"$3" "$4"
        cat
    } <"$1" >/dev/null
}
# Waits until the pipe of FIFO (held open by this shell) is full, so that its
# writer blocks on it: less than a page left (a page a write may have begun);
# fails once PID has ended.
await_full_pipe() { # FIFO PID
    python3 - "$1" "$2" <<'EOF'
import array, fcntl, os, sys, termios, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NONBLOCK)
size = fcntl.fcntl(fd, 1032)  # F_GETPIPE_SZ
queued = array.array('i', [0])
while True:
    fcntl.ioctl(fd, termios.FIONREAD, queued)
    if queued[0] > size - 4096:
        sys.exit(0)
    try:
        os.kill(int(sys.argv[2]), 0)
    except ProcessLookupError:
        sys.exit(1)
    time.sleep(0.02)
EOF
}
# Waits until a process ends and gives its status. Only a hang meets the
# watchdog, which kills it after two minutes (a hang then fails the test's
# checks, not CTest's limit); a slow run simply takes longer.
await_end() { # PID
    local watchdog rc
    (
        trap 'kill "$nap" 2>/dev/null; exit 0' TERM # its sleep ends with it
        sleep 120 &
        nap=$!
        wait "$nap"
        kill -9 "$1" 2>/dev/null
    ) &
    watchdog=$!
    wait "$1"
    rc=$?
    kill "$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null
    return "$rc"
}

# ---- fixtures ------------------------------------------------------------
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 2 pattern%d.ppm
for i in 1 2; do cjpeg -baseline -quality 85 -outfile pattern$i.jpg pattern$i.ppm; done
: >empty.jpg
"$kvmux" --rate 10 good.avi pattern1.jpg empty.jpg pattern2.jpg empty.jpg
mapfile -t many < <(for _ in $(seq 1000); do echo pattern1.jpg; done)
"$kvmux" --rate 10 long.avi "${many[@]}"

# ---- an output is never the input ------------------------------------------
cp good.avi in.avi
ln -s in.avi link-in.avi
ln in.avi hard-in.avi
mkdir holds && cp pattern1.jpg holds/frame-000000.png
echo old >existing.out
ln existing.out existing-hard.out
ln -s existing.out existing-soft.out
in_md5=$(md5 in.avi)
# name | expected exit | stderr must contain | arguments
cases=(
    "--avi onto the input|1|in.avi is the input in.avi (the same file)|-y --avi in.avi in.avi"
    "OUT.avi onto the input|1|is the input|-y in.avi in.avi"
    "through a symlink|1|in.avi is the input link-in.avi|-y --mkv in.avi link-in.avi"
    "onto the symlink|1|link-in.avi is the input in.avi|-y --y4m link-in.avi in.avi"
    "through a hard link|1|hard-in.avi is the input in.avi|-y --mkv hard-in.avi in.avi"
    "-o DIR holding the input|1|-o holds would write over the input|-y -o holds holds/frame-000000.png"
    "two outputs to one path|1|--avi and --mkv both name same.out|--mkv same.out --avi same.out good.avi"
    "two spellings of one path|1|both name|--mkv ./same.out --y4m same.out good.avi"
    "two existing names of one file, a hard link|1|both name|-y --mkv existing.out --avi existing-hard.out good.avi"
    "two existing names of one file, a symlink|1|both name|-y --y4m existing-soft.out --mkv existing.out good.avi"
    "-o - |2|-o takes a folder for PNG frames, not standard output; give --y4m -|-o - good.avi"
    "--size on an AVI file|1|--size is for a raw YUY2 frame, and good.avi is an AVI file|--size 320x240 good.avi raw.png"
    "--size on a JPEG frame|1|pattern1.jpg is a JPEG frame|--size 320x240 pattern1.jpg raw.png"
    "OUTPUT named for another format|2|kvdec does not write .jpg files|pattern1.jpg out.jpg"
    "--mkv named .avi|2|--mkv out.avi: the name says .avi|--mkv out.avi good.avi"
    "OUTPUT without extension|2|cannot tell the format of outfile|good.avi outfile"
    "a clip into OUT.png|1|give -o DIR|good.avi out.png"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name want message args <<<"$c"
    # shellcheck disable=SC2086
    run $args
    check "$name: exit $rc, want $want" [ "$rc" -eq "$want" ]
    check "$name: stderr '$err' lacks '$message'" has "$message" "$err"
done
check "the input is untouched" [ "$(md5 in.avi)" = "$in_md5" ]
check "the input in -o DIR is untouched" cmp -s holds/frame-000000.png pattern1.jpg
check "refused runs wrote nothing" eval '[ ! -e same.out ] && [ ! -e raw.png ] && [ ! -e out.jpg ] && [ ! -e out.avi ] && [ ! -e ./- ] && [ "$(ls holds)" = frame-000000.png ] && [ "$(cat existing.out)" = old ]'
check "refused runs left no temporaries" [ -z "$(temporaries)" ]

# ---- FFmpeg-style command lines ---------------------------------------------
run -qy good.avi by-ext.mkv
check "-qy, OUT.mkv: Matroska ($rc, $err)" eval '[ "$rc" -eq 0 ] && [ -z "$err" ] && [ "$(ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 by-ext.mkv)" = matroska,webm ]'
run -qy -j4 -i good.avi by-ext.avi
check "-j4 -i INPUT, OUT.avi: AVI ($rc, $err)" eval '[ "$rc" -eq 0 ] && [ "$(ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 by-ext.avi)" = avi ]'
run -qyj2 by-ext.y4m -i good.avi
check "-qyj2, OUT.y4m before -i: Y4M ($rc, $err)" eval '[ "$rc" -eq 0 ] && head -c 9 by-ext.y4m | grep -q YUV4MPEG2'
run -q pattern1.jpg by-ext.png
check "OUT.png for a frame ($rc, $err)" eval '[ "$rc" -eq 0 ] && head -c 8 by-ext.png | grep -qa PNG'
first_md5() { ffmpeg -nostdin -v error -i "$1" -frames:v 1 -f rawvideo -pix_fmt rgb24 - | md5sum | cut -d' ' -f1; }
check "the outputs by extension hold the same frame" eval '[ "$(first_md5 by-ext.mkv)" = "$(first_md5 by-ext.avi)" ] && [ "$(first_md5 by-ext.avi)" = "$(first_md5 by-ext.png)" ]'

# ---- files appear whole, by rename --------------------------------------------
"$kvdec" -q -o keep --mkv old.mkv good.avi
old_md5=$(md5 old.mkv)
ln old.mkv old-hardlink.mkv
ln -s old.mkv old-link.mkv
# Killed outright: nothing kvdec can do, so the old file must be whole
# already; the temporary it leaves is recognisable and swept next time.
mkfifo killed.y4m
"$kvdec" -q -y --mkv old.mkv --y4m killed.y4m long.avi 2>/dev/null &
pid=$!
signal_after_frames killed.y4m 3 KILL "$pid"
wait "$pid" 2>/dev/null
check "SIGKILL: the old file is whole" [ "$(md5 old.mkv)" = "$old_md5" ]
check "SIGKILL: its temporary is .old.mkv.kvdec-$pid" [ -e ".old.mkv.kvdec-$pid" ]
"$kvdec" -q -o keep/ -y --y4m other.y4m good.avi
check "a run to another target leaves the stale temporary" [ -e ".old.mkv.kvdec-$pid" ]
# A temporary whose number is now a live process of another program has
# no writer either.
sleep infinity &
other=$!
: >".old.mkv.kvdec-$other"
# A temporary of a live kvdec is its own: left alone.
cp "$kvdec" ./kvdec-live
# Held by its Y4M stream, a FIFO read 3 frames far, until it is stopped.
mkfifo live.y4m
./kvdec-live -q -y --mkv old.mkv --y4m live.y4m --library "$build/libkv5820.so" long.avi 2>/dev/null &
live=$!
exec 8<live.y4m
dd bs=230406 count=3 iflag=fullblock status=none <&8 >/dev/null
run -q -y --mkv old.mkv good.avi
check "a later run to the same target: exit $rc ($err)" [ "$rc" -eq 0 ]
check "a later run removes the stale temporary" [ ! -e ".old.mkv.kvdec-$pid" ]
check "a later run leaves a live run's temporary" [ -e ".old.mkv.kvdec-$live" ]
check "a later run removes a temporary whose number another program now has" [ ! -e ".old.mkv.kvdec-$other" ]
kill "$other"
wait "$other" 2>/dev/null
kill -TERM "$live"
cat <&8 >/dev/null # the rest: it finishes the frame in hand and stops
exec 8<&-
wait "$live"
live_rc=$?
check "the live run, stopped by SIGTERM: exit 130, got $live_rc" [ "$live_rc" -eq 130 ]
check "the live run committed its temporary" [ ! -e ".old.mkv.kvdec-$live" ]
check "replaced by rename: a hard link to the old file keeps the old bytes" [ "$(md5 old-hardlink.mkv)" = "$old_md5" ]
check "replaced by rename: a new inode" [ "$(stat -c %i old.mkv)" != "$(stat -c %i old-hardlink.mkv)" ]
# Written through a symlink: the file it names is replaced, the link stays.
run -q -y --mkv old-link.mkv good.avi
check "symlink: exit $rc ($err)" [ "$rc" -eq 0 ]
check "symlink: still a link to old.mkv" eval '[ -L old-link.mkv ] && [ "$(readlink old-link.mkv)" = old.mkv ]'
check "symlink: the file it names is new, by rename" eval '[ "$(frames_of old.mkv)" -gt 0 ] && [ "$(stat -c %i old.mkv)" != "$(stat -c %i old-hardlink.mkv)" ]'
# A failed run leaves the old file whole.
cp old.mkv before-failure.mkv
run -q -y --mkv old.mkv --y4m /dev/full good.avi
check "a failed run: exit 1, got $rc" [ "$rc" -eq 1 ]
check "a failed run: the old file is whole" cmp -s old.mkv before-failure.mkv
# Interrupted: the summary says so, the temporaries go, what is written is whole.
for signal in INT TERM; do
    mkfifo "sig-$signal.y4m"
    "$kvdec" -y --mkv "sig-$signal.mkv" -o "sig-$signal" --y4m "sig-$signal.y4m" long.avi 2>"sig-$signal.log" &
    pid=$!
    signal_after_frames "sig-$signal.y4m" 5 "$signal" "$pid"
    wait "$pid"
    rc=$?
    check "SIG$signal: exit 130, got $rc" [ "$rc" -eq 130 ]
    check "SIG$signal: the summary says interrupted: $(tail -1 "sig-$signal.log")" grep -q "^kvdec: interrupted: [0-9]* frames\?: " "sig-$signal.log"
    check "SIG$signal: the Matroska file is whole" [ "$(frames_of "sig-$signal.mkv")" -eq "$(find "sig-$signal" -name 'frame-*.png' | wc -l)" ]
done
# A reader that never reads (the FIFO held open, read-write, by this shell):
# the write blocks for good; a second SIGTERM breaks it off and ends the
# run, the unfinished streams dropped.
mkfifo stall.y4m
exec 7<>stall.y4m
"$kvdec" -y --y4m stall.y4m --mkv stall.mkv long.avi 2>stall.log &
pid=$!
await_full_pipe stall.y4m "$pid"
kill -TERM "$pid"
kill -TERM "$pid" # at once: the same request twice, as timeout(1) sends it
# A second request counts from a second after the first on: the gap is a
# lower bound, which a slower machine only lengthens.
sleep 1.2
check "a write blocked on a stalled reader: one SIGTERM (even sent twice at once) lets it finish the frame" kill -0 "$pid"
kill -TERM "$pid"
await_end "$pid"
rc=$?
exec 7<&-
check "a write blocked on a stalled reader: a second SIGTERM ends the run, exit 130, got $rc" [ "$rc" -eq 130 ]
check "a write blocked on a stalled reader: the summary says interrupted" grep -q "^kvdec: interrupted: " stall.log
check "a write blocked on a stalled reader: no file of an unfinished stream" [ ! -e stall.mkv ]
check "no temporaries are left but the killed ones' swept" [ -z "$(temporaries)" ]
# A stale frame temporary in -o DIR is swept by the next run into DIR.
: >"keep/.frame-000000.png.kvdec-999999999"
run -q -y -o keep good.avi
check "-o DIR: a stale frame temporary is swept" [ ! -e keep/.frame-000000.png.kvdec-999999999 ]

# ---- a header's claims are not data ---------------------------------------------
# The frame counts of good.avi's headers (avih and strh) set to 0x7FFFFFFF and
# to 1,000,000: the file holds 4 frames.
python3 - <<'EOF'
import struct
d = bytearray(open('good.avi', 'rb').read())
strh = d.find(b'strh') + 8
for name, count in (('forged.avi', 0x7FFFFFFF), ('forged-1m.avi', 1000000)):
    struct.pack_into('<I', d, 48, count)
    struct.pack_into('<I', d, strh + 32, count)
    open(name, 'wb').write(d)
EOF
ulimit_run() { prlimit --as=1500000000 timeout 60 "$kvdec" "$@" 2>"$work/stderr" >"$work/stdout"; rc=$?; err=$(cat "$work/stderr"); }
ulimit_run -y --mkv forged.mkv --avi forged-out.avi -o forged forged.avi
check "forged 0x7FFFFFFF frames under a 1.5 GB limit: exit $rc ($err)" [ "$rc" -eq 0 ]
check "forged: the file's 4 frames, no invented ones" has "4 frames: 2 decoded, 2 held (empty)" "$err"
check "forged: the AVI output has 4 frames" [ "$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 forged-out.avi)" -eq 4 ]
bytes=$(prlimit --as=1500000000 timeout 60 "$kvdec" -q --y4m - forged-1m.avi | wc -c)
check "forged 1,000,000 frames into Y4M: 4 frames' bytes, not 1,000,000 ($bytes)" [ "$bytes" -lt $((5 * 320 * 240 * 3)) ]
run --info forged.avi
check "--info: the frames the file holds, and the claim" has "frames:    4 (the header claims 2147483647" "$out"

# The video stream format's biBitCount.
bit_count() { python3 -c 'import struct, sys; d = open(sys.argv[1], "rb").read(); print(struct.unpack_from("<H", d, d.find(b"strf") + 8 + 14)[0])' "$1"; }
# ---- clips FFmpeg writes (24-bit 'JPG ' headers) -----------------------------------
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=10 -t 0.5 -c:v mjpeg -vtag 'JPG ' -strict -1 ffmpeg.avi
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=10 -f lavfi -i sine=frequency=500:duration=0.5:sample_rate=22050 \
    -t 0.5 -c:v mjpeg -vtag 'JPG ' -strict -1 -c:a pcm_s16le ffmpeg-audio.avi
for clip in ffmpeg.avi ffmpeg-audio.avi; do
    check "$clip: the header says 24 bits" [ "$(bit_count "$clip")" -eq 24 ]
    run -y --mkv "${clip%.avi}.mkv" "$clip"
    check "$clip: exit $rc ($err)" [ "$rc" -eq 0 ]
    check "$clip: every frame decodes" has "5 frames: 5 decoded" "$err"
    check "$clip: said once" [ "$(grep -c 'the stream header says 24 bits; the codec is offered 16' <<<"$err")" -eq 1 ]
    run --info "$clip"
    check "$clip --info: decodable, and says why 16" eval 'has "decodable (the first 5 frames decode)" "$out" && has "note:      the stream header says 24 bits" "$out"'
done
check "ffmpeg-audio.mkv keeps the audio" [ "$(ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 ffmpeg-audio.mkv)" = pcm_s16le ]
run --info ffmpeg-audio.avi
check "--info describes the audio stream: $(grep 'stream 1' <<<"$out")" has "stream 1: pcm_s16le, 22050 Hz, 1 channel, 0.500 s" "$out"

# ---- audio time stamps in the output's time base --------------------------------
# AVI audio counts samples (1/22050); Matroska counts milliseconds.
last_audio() { ffprobe -v error -select_streams a:0 -show_entries packet=pts_time -of csv=p=0 "$1" | tail -1; }
src=$(last_audio ffmpeg-audio.avi)
got=$(last_audio ffmpeg-audio.mkv)
check "audio time stamps rescaled: last packet at $got s, source $src s" awk -v a="$src" -v b="$got" 'BEGIN { d = a - b; exit !(d < 0.002 && d > -0.002) }'

# ---- --progress ----------------------------------------------------------------
run --progress --null long.avi
check "--progress: whole lines into a log" eval 'grep -q "^kvdec: frame [0-9]* of 1000, .* frames/s" <<<"$err" && [ "$(tr -cd "\r" <<<"$err" | wc -c)" -eq 0 ]'
check "--progress: the last one says 1000 of 1000, once" [ "$(grep -c 'frame 1000 of 1000' <<<"$err")" -eq 1 ]

# ---- odd widths -----------------------------------------------------------------
# The codec pads YUY2 rows to 4 bytes: Y4M luma against libjpeg-turbo's
# accurate planes; AVI and Matroska as ffmpeg reads them, against the Y4M
# (YUY2) and the PNG frames (RGB).
luma_error() { # Y4M PLANES WIDTH HEIGHT: the largest and the mean difference of frame 0's luma
    python3 - "$@" <<'EOF'
import sys
y4m, yuv, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
d = open(y4m, 'rb').read()
at = d.index(b'FRAME\n') + 6
got, ref = d[at:at + w * h], open(yuv, 'rb').read()[:w * h]
diffs = [abs(a - b) for a, b in zip(got, ref)]
print(max(diffs), round(sum(diffs) / len(diffs), 3))
EOF
}
# Y4M chroma (4:2:2) against libjpeg-turbo's 4:2:0 planes, row r from chroma
# row r / 2. The YUY2 output of an odd width carries no Cr for its last
# pixel: that sample repeats the row's last Cr, never a pad byte.
chroma_check() { # Y4M PLANES WIDTH HEIGHT: "ok", or the first mismatch
    python3 - "$@" <<'EOF'
import sys
y4m, yuv, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
cw, ch = (w + 1) // 2, (h + 1) // 2
d = open(y4m, 'rb').read()
at = d.index(b'FRAME\n') + 6 + w * h
ref = open(yuv, 'rb').read()[w * h:]
for plane in range(2):
    got, want = d[at + plane * cw * h:], ref[plane * cw * ch:]
    for y in range(h):
        for x in range(cw):
            g = got[y * cw + x]
            if plane == 1 and w % 2 and x == cw - 1:
                expect, close = got[y * cw + x - 1], 0
            else:
                expect, close = want[(y // 2) * cw + x], 2
            if abs(g - expect) > close:
                sys.exit(print(f"{'Cb Cr'.split()[plane]} at {x},{y}: {g}, want {expect}"))
print("ok")
EOF
}
for width in 225 226 227 228; do
    "$kvsample" "$width" 149 85 "w$width.jpg" "w$width.yuv" >/dev/null
    "$kvmux" --rate 10 "w$width.avi" "w$width.jpg" "w$width.jpg"
    run -q --format yuy2 --y4m "w$width.y4m" --avi "w$width-yuy2.avi" --mkv "w$width-yuy2.mkv" "w$width.avi"
    check "width $width, yuy2: exit $rc ($err)" [ "$rc" -eq 0 ]
    read -r worst mean < <(luma_error "w$width.y4m" "w$width.yuv" "$width" 149)
    check "width $width: Y4M luma within 2 of libjpeg-turbo's (worst $worst, mean $mean)" eval '[ "$worst" -le 2 ] && awk -v m="$mean" "BEGIN { exit !(m < 0.5) }"'
    said=$(chroma_check "w$width.y4m" "w$width.yuv" "$width" 149)
    check "width $width: Y4M chroma within 2 of libjpeg-turbo's, an odd width's last Cr the row's last ($said)" [ "$said" = ok ]
    want=$(pixels_md5 "w$width.y4m" yuv422p)
    for f in "w$width-yuy2.avi" "w$width-yuy2.mkv"; do
        said=$(ffmpeg -nostdin -v error -i "$f" -f null - 2>&1)
        check "$f: ffmpeg reads it without complaint ($said)" [ -z "$said" ]
        check "$f: ffmpeg reads 2 frames of ${width}x149, the Y4M's samples" eval '[ "$(frames_of "$f")" -eq 2 ] && [ "$(pixels_md5 "$f" yuv422p)" = "$want" ]'
    done
    run -q --format rgb24 -o "w$width-png" --avi "w$width-rgb.avi" --mkv "w$width-rgb.mkv" "w$width.avi"
    want=$(pixels_md5 "w$width-png/frame-%06d.png")
    for f in "w$width-rgb.avi" "w$width-rgb.mkv"; do
        check "$f: ffmpeg reads the PNG frames' pixels" eval '[ "$(ffmpeg -nostdin -v error -i "$f" -f null - 2>&1)" = "" ] && [ "$(pixels_md5 "$f")" = "$want" ]'
    done
done

report
