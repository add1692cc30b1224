#!/bin/bash
# The kv5820dec GStreamer element from the build tree: found by gst-inspect,
# the same pixels as kvdec frame for frame in each output format and on both
# arithmetic paths, YUY2 labelled as the RGB rule reads it, the stream's frame
# rate, playbin playing a clip with sound, a damaged frame dropped with kvdec's
# reason, a stream whose frames are all refused failing with it, a stream the
# codec refuses failing negotiation.
#   gst_test.sh BUILD_DIR SAMPLES_DIR TWO_PLAYERS_PROGRAM RUN_PIPELINE_PROGRAM
set -uo pipefail
build=$(realpath "$1")
samples=$(realpath "$2")
kvdec=$build/kvdec
kvmux=$build/kvmux
kvsample=$build/kvsample
two_players=$(realpath "$3")
run_pipeline=$(realpath "$4")
# shellcheck source=SCRIPTDIR/../checks.sh
source "$(dirname "$0")/../checks.sh"
enter_work_folder gst-test
# Only the build tree's element besides GStreamer's own plugins (an installed
# kv5820's left out), and a registry of our own.
# shellcheck source=SCRIPTDIR/../plugin_folders.sh
source "$(dirname "$0")/../plugin_folders.sh"
gst_system_without_kv5820 "$work/gst-system" || exit 1
export GST_PLUGIN_PATH=$build/gst GST_PLUGIN_SYSTEM_PATH_1_0=$work/gst-system GST_REGISTRY=$work/registry.bin
export GST_DEBUG_NO_COLOR=1

exec 3>&1 # the test's own output, also from inside $(...)

# Every GStreamer program runs bounded: one that hangs fails by name within
# a minute, not at CTest's limit for the whole test.
bounded() { # SECONDS PROGRAM ARGS...
    local limit=$1 status
    shift
    timeout -k 5 "$limit" "$@"
    status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "FAIL: $(basename "$1") hung, stopped after $limit s: ${*:2}" >&3
        echo "$(basename "$1") ${*:2}" >>"$work/hung"
    fi
    return "$status"
}

# Runs a pipeline as gst-launch-1.0 -v does, keeping its exit status in $rc
# and all it printed in $log. Not gst-launch-1.0 itself: it quits on an
# error from the streaming thread, and an error posted before its main loop
# runs (a stream refused at once, on a loaded machine) leaves it waiting for
# ever.
launch() {
    bounded 30 "$run_pipeline" "$@" >"$work/launch.log" 2>&1
    rc=$?
    log=$(cat "$work/launch.log")
}
stream_frames() { ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$1"; }
size_of() { ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$1"; }
# "time,duration " of each of a file's video packets.
packet_times() {
    ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,duration_time -of csv=p=0 "$1" | tr '\n' ' '
}

# ---- fixtures ------------------------------------------------------------
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 6 pattern%d.ppm
for i in 1 2 3 4 5 6; do cjpeg -baseline -quality 85 -outfile pattern$i.jpg pattern$i.ppm; done
"$kvmux" --tag XJPG --rate 10 xjpg.avi pattern1.jpg pattern2.jpg pattern3.jpg
# Frame 3's entropy-coded data overwritten: its markers stay, decoding fails.
head -c 200 pattern4.jpg >damaged.jpg
printf '\xff\xd9' >>damaged.jpg
"$kvmux" --rate 10 damaged.avi pattern1.jpg pattern2.jpg pattern3.jpg damaged.jpg pattern5.jpg pattern6.jpg
# The first frame's header zeroed in the file: no size to begin with there.
"$kvmux" --rate 10 nohead.avi pattern1.jpg pattern2.jpg pattern3.jpg
at=$(LC_ALL=C grep -obUaP '\xff\xd8' nohead.avi | head -1 | cut -d: -f1)
dd if=/dev/zero of=nohead.avi bs=1 seek="$at" count=200 conv=notrunc status=none
# Frames no later frame of their encoder would change: 4:2:2, progressive.
for i in 1 2 3 4; do cjpeg -sample 2x1 -quality 85 -outfile s422-$i.jpg pattern$i.ppm; done
cjpeg -progressive -quality 85 -outfile progressive.jpg pattern1.ppm
"$kvmux" --rate 10 s422.avi s422-1.jpg s422-2.jpg s422-3.jpg s422-4.jpg
"$kvmux" --rate 10 progressive.avi progressive.jpg progressive.jpg
"$kvmux" --rate 10 first422.avi s422-1.jpg pattern2.jpg pattern3.jpg
"$kvmux" --rate 25 rate25.avi pattern1.jpg pattern2.jpg pattern3.jpg
"$kvmux" --rate 30000/1001 ntsc.avi pattern1.jpg pattern2.jpg pattern3.jpg
"$kvsample" 800 600 75 big.jpg >/dev/null
"$kvmux" --rate 10 big.avi big.jpg
# The sample clip with a sound track, muxed by FFmpeg (the video stream copied).
ffmpeg -nostdin -v error -i "$samples/clip-352x288.avi" -f lavfi -i sine=frequency=440:duration=3 \
    -map 0:v -map 1:a -c:v copy -c:a pcm_s16le sound.avi

# ---- the element is found ------------------------------------------------
inspect=$(bounded 30 gst-inspect-1.0 kv5820dec 2>&1)
check "gst-inspect finds kv5820dec: $inspect" grep -q "Long-name *KV5820 video decompressor" <<<"$inspect"
check "sink caps take 'JPG ' and 'XJPG' from avidemux" \
    grep -qF "fourcc: { (int)541544522, (int)1196444248 }" <<<"$inspect"
check "source caps offer BGR, BGRx and YUY2" grep -qF "format: { (string)BGR, (string)BGRx, (string)YUY2 }" <<<"$inspect"
check "ranked for decodebin" grep -q "Rank *primary" <<<"$inspect"
check "the build tree's element: $inspect" grep -qxF "  Filename                 $build/gst/libgstkv5820.so" <<<"$inspect"

# ---- the same pixels as kvdec --------------------------------------------
# Each output format against kvdec's on the same path: BGR (what videoconvert
# asks for RGB) and BGRx both through videoconvert to RGB next to kvdec's
# PNG frames, YUY2 as it comes next to kvdec's 4:2:2 Y4M stream.
for clip in "$samples/clip-352x288.avi" "$samples/clip-320x240-restart.avi" xjpg.avi; do
    name=$(basename "$clip" .avi)
    frames=$(stream_frames "$clip")
    size=$(size_of "$clip")
    for path in reference fast; do
        for format in rgb24 rgb32 yuy2; do
            case $format in
            rgb24) caps="videoconvert ! video/x-raw,format=RGB" pix=rgb24 bytes=3 ;;
            rgb32) caps="video/x-raw,format=BGRx ! videoconvert ! video/x-raw,format=RGB" pix=rgb24 bytes=3 ;;
            yuy2) caps="video/x-raw,format=YUY2" pix=yuyv422 bytes=2 ;;
            esac
            what="$name $path $format"
            # shellcheck disable=SC2086
            launch filesrc location="$clip" ! avidemux ! kv5820dec path=$path ! $caps ! filesink location=gst.raw
            check "$what: the pipeline ends: $log" [ "$rc" -eq 0 ]
            rm -rf want.y4m want want.raw && mkdir want
            if [ $format = yuy2 ]; then
                "$kvdec" -q --path $path --format yuy2 --y4m want.y4m "$clip" 2>/dev/null
                ffmpeg -nostdin -v error -y -i want.y4m -f rawvideo -pix_fmt yuyv422 want.raw
            else
                "$kvdec" -q --path $path --format $format -o want "$clip" 2>/dev/null
                ffmpeg -nostdin -v error -y -i want/frame-%06d.png -f rawvideo -pix_fmt $pix want.raw
            fi
            got=$(($(stat -c %s gst.raw) / (${size%x*} * ${size#*x} * bytes)))
            check "$what: $got frames, the stream has $frames" [ "$got" -eq "$frames" ]
            check "$what: the same bytes as kvdec" cmp -s gst.raw want.raw
        done
    done
done

# Every frame decoded straight into the output buffer (default pools keep
# the codec's rows, padded to 4 bytes, top-down).
for format in BGR BGRx YUY2; do
    GST_DEBUG=kv5820dec:6 bounded 30 "$run_pipeline" filesrc location="$samples/clip-352x288.avi" ! avidemux ! \
        kv5820dec ! video/x-raw,format=$format ! fakesink >inplace.log 2>&1
    n=$(grep -c "decoded in place" inplace.log)
    check "$format: all 24 frames decoded in place, $n were" [ "$n" -eq 24 ]
    launch filesrc location="$samples/clip-352x288.avi" ! avidemux ! kv5820dec ! video/x-raw,format=$format ! \
        filesink location=inplace.raw
    # A sink's pool with rows padded by 8 pixels: decoded aside and copied row
    # by row, the same pictures.
    padded=$(GST_DEBUG=kv5820dec:6 bounded 60 "$two_players" --padded "$samples/clip-352x288.avi" $format padded.raw 2>padded.log)
    check "$format into padded rows: plays: $padded" [ $? -eq 0 ]
    n=$(grep -c "decoded and copied" padded.log)
    check "$format into padded rows: all 24 frames copied, $n were" [ "$n" -eq 24 ]
    case $format in BGR) bytes=3 ;; BGRx) bytes=4 ;; YUY2) bytes=2 ;; esac
    check "$format into padded rows: rows 8 pixels wider than the picture: $padded" \
        grep -qx "stride $(((352 + 8) * bytes))" <<<"$padded"
    check "$format into padded rows: the same pictures as in place" cmp -s padded.raw inplace.raw
done

# ---- colour range ----------------------------------------------------------
# The codec's YUY2 samples are studio range (its RGB rule maps Y 16 to 235 to
# black to white): converted by videoconvert as labelled they give the
# codec's own RGB within rounding. Chroma is taken per pair as the codec does;
# the reference path derives green from clamped red and blue, hence its lower
# figure (about 42 dB against 51 on the fast path; 34 when labelled full range).
psnr() { # A B WxH: the average PSNR of two BGR files
    ffmpeg -nostdin -hide_banner -f rawvideo -pix_fmt bgr24 -s "$3" -i "$1" -f rawvideo -pix_fmt bgr24 -s "$3" \
        -i "$2" -lavfi psnr -f null - 2>&1 | sed -n 's/.*PSNR.* average:\([0-9.]*\).*/\1/p'
}
for path in reference fast; do
    launch filesrc location="$samples/clip-352x288.avi" ! avidemux ! tee name=t \
        t. ! queue ! kv5820dec path=$path ! video/x-raw,format=BGR ! filesink location=direct.bgr \
        t. ! queue ! kv5820dec path=$path ! video/x-raw,format=YUY2 ! videoconvert chroma-mode=none ! \
        video/x-raw,format=BGR ! filesink location=converted.bgr
    check "colour range $path: the pipeline ends: $log" [ "$rc" -eq 0 ]
    # Any pad past the element shows its caps: a pad's notice is lost now and
    # then when two branches negotiate at once (its caps at the end are not).
    check "colour range $path: YUY2 labelled BT.601 studio range" \
        grep -q "caps = video/x-raw, format=(string)YUY2, .*colorimetry=(string)bt601" <<<"$log"
    db=$(psnr direct.bgr converted.bgr 352x288)
    check "colour range $path: BGR and YUY2 through videoconvert agree within rounding: $db dB" \
        awk -v db="$db" 'BEGIN { exit !(db >= 40) }'
done

# ---- frame rate --------------------------------------------------------------
# avidemux gives these streams no rate: the frames' durations do.
for clip in rate25.avi:25/1 ntsc.avi:30000/1001 "$samples/clip-352x288.avi:8/1"; do
    rate=$(bounded 30 gst-discoverer-1.0 -v "${clip%:*}" 2>&1 | sed -n 's/^ *Frame rate: //p')
    check "frame rate of $(basename "${clip%:*}"): ${clip##*:}, gst-discoverer says $rate" [ "$rate" = "${clip##*:}" ]
done

# A stream whose caps carry the size (one JPEG frame as one buffer): the caps
# give the size; a frame of another size does not decode into it.
one_frame() { # SIZE [CAPS FIELDS]
    launch filesrc location="$samples/sample.jpg" blocksize="$(stat -c %s "$samples/sample.jpg")" ! \
        "video/x-avi-unknown,fourcc=(int)541544522,width=${1%x*},height=${1#*x},${2:-framerate=0/1}" ! \
        kv5820dec ! videoconvert ! video/x-raw,format=RGB ! filesink location=one.raw
}
"$kvdec" -q "$samples/sample.jpg" one.png 2>/dev/null
ffmpeg -nostdin -v error -i one.png -f rawvideo -pix_fmt rgb24 one.want
one_frame 352x288
check "size from the caps: decodes: $log" [ "$rc" -eq 0 ]
check "size from the caps: the same bytes as kvdec" cmp -s one.raw one.want
# The output takes what the input caps say of the picture.
one_frame 352x288 framerate=30000/1001,pixel-aspect-ratio=12/11
check "rate and aspect from the caps: decodes: $log" [ "$rc" -eq 0 ]
check "rate and aspect from the caps: carried to the output" grep -q \
    "kv5820dec0.GstPad:src: caps = video/x-raw, .*pixel-aspect-ratio=(fraction)12/11, .*framerate=(fraction)30000/1001" \
    <<<"$log"
one_frame 320x240
check "size from the caps, unlike the frame's: ends: $log" [ "$rc" -eq 0 ]
check "size from the caps, unlike the frame's: negotiated as the caps say" \
    grep -q "kv5820dec0.GstPad:src: caps = video/x-raw, format=(string)BGR, width=(int)320, height=(int)240" <<<"$log"
check "size from the caps, unlike the frame's: the frame is skipped with a warning" \
    grep -q "^WARNING: from element .*kv5820dec0: frame 0 did not decode" <<<"$log"

# An empty buffer is a frame the capture dropped, as kvdec and the VLC
# module take an empty chunk: nothing said, the picture before it stays.
cp pattern1.jpg m0.jpg && : >m1.jpg && cp pattern2.jpg m2.jpg
launch multifilesrc location=m%d.jpg index=0 stop-index=2 \
    caps="video/x-avi-unknown,fourcc=(int)541544522,width=320,height=240,framerate=10/1" ! \
    kv5820dec ! filesink location=held.raw
check "empty buffer: ends: $log" [ "$rc" -eq 0 ]
check "empty buffer: no warning: $log" not grep -q "^WARNING" <<<"$log"
check "empty buffer: the two frames around it" [ "$(stat -c %s held.raw)" -eq $((2 * 320 * 240 * 3)) ]

# Two elements in one process, one in YUY2 and one in RGB at once: the
# codec's process-wide YUY2 switch is shared between them, each negotiating
# under the plugin's one lock.
launch filesrc location="$samples/clip-352x288.avi" ! avidemux ! kv5820dec path=fast ! \
    video/x-raw,format=YUY2 ! filesink location=both-yuy2.raw \
    filesrc location="$samples/clip-320x240-restart.avi" ! avidemux ! kv5820dec path=fast ! \
    video/x-raw,format=BGR ! videoconvert ! video/x-raw,format=RGB ! filesink location=both-rgb.raw
check "two elements: the pipeline ends: $log" [ "$rc" -eq 0 ]
"$kvdec" -q --path fast --format yuy2 --y4m both.y4m "$samples/clip-352x288.avi" 2>/dev/null
ffmpeg -nostdin -v error -i both.y4m -f rawvideo -pix_fmt yuyv422 both-yuy2.want
rm -rf both && "$kvdec" -q --path fast -o both "$samples/clip-320x240-restart.avi" 2>/dev/null
ffmpeg -nostdin -v error -i both/frame-%06d.png -f rawvideo -pix_fmt rgb24 both-rgb.want
check "two elements: YUY2 as kvdec's" cmp -s both-yuy2.raw both-yuy2.want
check "two elements: RGB as kvdec's" cmp -s both-rgb.raw both-rgb.want

# A YUY2 element leaves the codec's process-wide YUY2 switch off behind it: a
# host in the same process that never set the switch still gets RGB.
after=$(bounded 60 "$two_players" --host-after "$samples/clip-352x288.avi" "$build/libkv5820.so" 2>&1)
check "after a YUY2 element: it played: $after" [ $? -eq 0 ]
check "after a YUY2 element: 24-bit RGB is taken (0): $after" grep -qx "rgb24 query: 0" <<<"$after"

# A second player in the process plays a clip to its end and is torn down
# while the first has only prerolled: the first then plays on.
players=$(bounded 60 "$two_players" "$samples/clip-352x288.avi" "$samples/clip-320x240-restart.avi" 2>&1)
check "two players: both end cleanly: $players" [ $? -eq 0 ]
check "two players: every frame of both: $players" \
    [ "$players" = "$(printf 'first: 24 frames, ended \nsecond: 20 frames, ended ')" ]

# Two players started together, each in its own format, over clips long
# enough for their frames to decode at the same time: every frame of each, as
# kvdec gives it on the same path: the first on the reference path, the
# second on the processor's answer, each instance keeping its own.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=640x480:rate=10 -frames:v 4 vga%d.ppm
for i in 1 2 3 4; do cjpeg -baseline -quality 90 -outfile vga$i.jpg vga$i.ppm; done
# shellcheck disable=SC2046
"$kvmux" --rate 10 long-vga.avi $(for r in $(seq 30); do echo vga1.jpg vga2.jpg vga3.jpg vga4.jpg; done)
# shellcheck disable=SC2046
"$kvmux" --rate 10 long-qvga.avi $(for r in $(seq 30); do echo pattern1.jpg pattern2.jpg pattern3.jpg pattern4.jpg pattern5.jpg; done)
together=$(bounded 60 "$two_players" --together long-vga.avi reference BGR vga.raw long-qvga.avi auto YUY2 qvga.raw \
    2>together.log)
check "two players together: both end cleanly: $together $(cat together.log)" [ $? -eq 0 ]
check "two players together: every frame of both, none dropped: $together" \
    [ "$together" = "$(printf 'first: 120 frames, ended \nsecond: 150 frames, ended ')" ]
"$kvdec" -q --path reference --format rgb24 --avi vga.avi long-vga.avi 2>/dev/null
ffmpeg -nostdin -v error -i vga.avi -f rawvideo -pix_fmt bgr24 vga.want
"$kvdec" -q --path auto --format yuy2 --y4m qvga.y4m long-qvga.avi 2>/dev/null
ffmpeg -nostdin -v error -i qvga.y4m -f rawvideo -pix_fmt yuyv422 qvga.want
check "two players together: the reference BGR frames as kvdec's" cmp -s vga.raw vga.want
check "two players together: the YUY2 frames on the processor's path as kvdec's" cmp -s qvga.raw qvga.want

# ---- playback --------------------------------------------------------------
sinks=(video-sink="fakesink sync=false" audio-sink="fakesink name=asink sync=false silent=false")
launch playbin uri="file://$work/sound.avi" "${sinks[@]}"
check "playbin with sound: ends without an error: $log" [ "$rc" -eq 0 ]
check "playbin with sound: reaches the end" grep -qF 'Got EOS from element "playbin0"' <<<"$log"
check "playbin with sound: decodebin chose kv5820dec" \
    grep -q "GstKv5820Dec:kv5820dec0.GstPad:src: caps = video/x-raw" <<<"$log"
check "playbin with sound: no warning" not grep -q "^WARNING" <<<"$log"
check "playbin with sound: the sound plays" grep -q "asink:sink) ([0-9]* bytes" <<<"$log"
# The frames' times and durations, as decodebin delivers them, read back by
# FFmpeg from a Matroska file.
launch filesrc location=sound.avi ! decodebin name=d d. ! queue ! matroskamux ! filesink location=times.mkv \
    d. ! queue ! fakesink
check "decodebin with sound: the pipeline ends: $log" [ "$rc" -eq 0 ]
times=$(packet_times times.mkv)
check "decodebin with sound: every frame, times and durations passed through: $times" \
    [ "$times" = "$(awk 'BEGIN { for (i = 0; i < 24; i++) printf "%.6f,0.125000 ", i * 0.125 }')" ]

launch playbin uri="file://$work/damaged.avi" "${sinks[@]}"
check "damaged frame: playback ends without an error: $log" [ "$rc" -eq 0 ]
check "damaged frame: playback reaches the end" grep -qF 'Got EOS from element "playbin0"' <<<"$log"
reason=$("$kvdec" -y --y4m /dev/null damaged.avi 2>&1 | sed -n 's/^kvdec: 1 frame did not decode (frame 3): //p')
check "damaged frame: kvdec gives a reason: $reason" [ -n "$reason" ]
check "damaged frame: the warning gives kvdec's reason" \
    grep -qF "kv5820dec0: frame 3 did not decode: $reason; skipped" <<<"$log"
seek=$(bounded 60 "$two_players" --seek damaged.avi 0.2 2>&1)
check "damaged frame after a seek: numbered in the clip, not from the seek: $seek" \
    [ "$seek" = "played: 3 frames, ended frame 3 did not decode: $reason; skipped; " ]
launch filesrc location=damaged.avi ! avidemux ! kv5820dec ! matroskamux ! filesink location=damaged.mkv
times=$(packet_times damaged.mkv)
check "damaged frame: left out, the others keep their times: $times" \
    [ "$times" = "0.000000,0.100000 0.100000,0.100000 0.200000,0.100000 0.400000,0.100000 0.500000,0.100000 " ]

launch filesrc location=nohead.avi ! avidemux ! kv5820dec ! matroskamux ! filesink location=nohead.mkv
check "no first header: the pipeline ends: $log" [ "$rc" -eq 0 ]
check "no first header: a warning says so" \
    grep -q "^WARNING: from element .*kv5820dec0: frame 0 has no JPEG frame header to take the stream's size from; skipped" <<<"$log"
times=$(packet_times nohead.mkv)
check "no first header: the next frame begins the stream: $times" [ "$times" = "0.100000,0.100000 0.200000,0.100000 " ]

# Frames refused for what their encoder does to every frame: the stream
# fails with the reason once its first frames have (or it ended).
launch filesrc location=s422.avi ! avidemux ! kv5820dec ! fakesink
check "4:2:2 stream: fails" [ "$rc" -ne 0 ]
check "4:2:2 stream: says why: $log" grep -qF "ERROR: from element /GstPipeline:pipeline0/GstKv5820Dec:kv5820dec0: \
frame 0 did not decode: sampled 4:2:2; the codec decodes 4:2:0 frames only; none of the stream's first 3 frames decoded" \
    <<<"$log"
launch playbin uri="file://$work/progressive.avi" "${sinks[@]}"
check "progressive stream of 2 frames: fails at its end" [ "$rc" -ne 0 ]
check "progressive stream of 2 frames: says why: $log" grep -qF "kv5820dec0: frame 0 did not decode: \
a progressive JPEG frame; the codec decodes baseline frames only; none of the stream's 2 frames decoded" <<<"$log"
launch filesrc location=first422.avi ! avidemux ! kv5820dec ! matroskamux ! filesink location=first422.mkv
check "one 4:2:2 frame, then 4:2:0: plays: $log" [ "$rc" -eq 0 ]
check "one 4:2:2 frame, then 4:2:0: a warning for it" \
    grep -qF "kv5820dec0: frame 0 did not decode: sampled 4:2:2; the codec decodes 4:2:0 frames only; skipped" <<<"$log"
times=$(packet_times first422.mkv)
check "one 4:2:2 frame, then 4:2:0: the others play: $times" [ "$times" = "0.100000,0.100000 0.200000,0.100000 " ]

# The README's command for players.
play=$(bounded 30 gst-play-1.0 --videosink="fakesink sync=false" --audiosink="fakesink sync=false" sound.avi 2>&1 </dev/null)
check "gst-play-1.0 plays the clip to the end: $play" grep -qF "Reached end of play list." <<<"$play"
check "gst-play-1.0 plays the clip without a warning: $play" not grep -qE "WARNING|ERROR" <<<"$play"

# ---- where the codec library is found --------------------------------------
# A plugin folder with no library beside or above the plugin, then with one
# in kv5820/ beside the plugin folder (as the Debian package has it), then
# with one beside the plugin (the loader's own search path holds none).
# Every other case here finds it in the folder above, build/host/ for
# build/host/gst/.
mkdir -p alone/gst
cp "$build/gst/libgstkv5820.so" alone/gst/
alone() {
    GST_PLUGIN_PATH=$work/alone/gst GST_REGISTRY=$work/alone-$1.bin \
        launch filesrc location="$samples/clip-352x288.avi" ! avidemux ! kv5820dec ! fakesink
}
alone none
check "no codec library: the element does not start" [ "$rc" -ne 0 ]
check "no codec library: says so: $log" grep -q "^ERROR: from element .*kv5820dec0: cannot load the codec: " <<<"$log"
mkdir alone/kv5820
cp "$build/libkv5820.so" alone/kv5820/
alone package
check "the codec library in the package's folder beside the plugin folder: plays: $log" [ "$rc" -eq 0 ]
rm -r alone/kv5820
cp "$build/libkv5820.so" alone/gst/
alone beside
check "the codec library beside the plugin: plays: $log" [ "$rc" -eq 0 ]

# ---- a stream the codec refuses ------------------------------------------
launch filesrc location=big.avi ! avidemux ! kv5820dec ! fakesink
check "refused stream: the pipeline fails" [ "$rc" -ne 0 ]
check "refused stream: says why" \
    grep -q "^ERROR: from element .*kv5820dec0: the codec refuses JPEG frames of 800x600: its frame buffer holds at most 640x480" <<<"$log"

check "no GStreamer program hung: $(cat hung 2>/dev/null)" [ ! -s hung ]
report
