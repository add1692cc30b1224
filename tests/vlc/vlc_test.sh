#!/bin/bash
# The VLC module from the build tree: a libvlc program taking every picture
# through the video callbacks gets kvdec's bytes in each chroma, on the
# sample clips and on clips FFmpeg made; the chroma the program asks for
# needs no converter; two players decode at once; a seek lands on kvdec's
# frame for that time; cvlc plays a clip with sound to its end; a damaged
# frame is dropped with kvdec's words; refused frames and streams say why.
#   vlc_test.sh BUILD_DIR SAMPLES_DIR VLC_FRAMES_PROGRAM VLC_DECODE_PROGRAM
set -uo pipefail
build=$(realpath "$1")
samples=$(realpath "$2")
kvdec=$build/kvdec
kvmux=$build/kvmux
kvsample=$build/kvsample
frames_program=$(realpath "$3")
decode_program=$(realpath "$4")
# shellcheck source=SCRIPTDIR/../checks.sh
source "$(dirname "$0")/../checks.sh"
enter_work_folder vlc-test
# Only the build tree's module besides VLC's own (an installed kv5820's left
# out); VLC's plug-in cache of the build folder is not written (VLC reads the
# folder itself without one).
# shellcheck source=SCRIPTDIR/../plugin_folders.sh
source "$(dirname "$0")/../plugin_folders.sh"
vlc_lib_without_kv5820 "$work/vlc-lib" || exit 1
export VLC_PLUGIN_PATH=$build/vlc LD_LIBRARY_PATH=$work/vlc-lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

stream_frames() { ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$1"; }
size_of() { ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$1"; }
# vlc_frames with the given arguments; its report in $out, its exit status in $rc.
vlc_frames() {
    out=$("$frames_program" --rate 8 --log vlc.log "$@" 2>vlc.stderr)
    rc=$?
}
field() { sed -n "s/^$1: //p" <<<"$out"; }
# The codec libraries the module loaded, by their real paths, from VLC's log
# on stdin.
codecs_loaded() {
    sed -n 's/.*kv5820 \(decoder \)\{0,1\}debug: codec from \(.*\), .* into .*/\2/p' |
        xargs -r -d '\n' realpath | sort -u
}
# kvdec's frames of CLIP in FORMAT as raw pictures in VLC's layout: top-down
# B G R, B G R (the fourth byte dropped) and Y0 Cb Y1 Cr.
kvdec_raw() { # CLIP FORMAT OUT
    rm -f want.avi want.y4m
    case $2 in
    RV24) "$kvdec" -q -y --format rgb24 --avi want.avi "$1" 2>/dev/null &&
        ffmpeg -nostdin -v error -y -i want.avi -f rawvideo -pix_fmt bgr24 "$3" ;;
    RV32) "$kvdec" -q -y --format rgb32 --avi want.avi "$1" 2>/dev/null &&
        ffmpeg -nostdin -v error -y -i want.avi -f rawvideo -pix_fmt bgr24 "$3" ;;
    YUY2) "$kvdec" -q -y --format yuy2 --y4m want.y4m "$1" 2>/dev/null &&
        ffmpeg -nostdin -v error -y -i want.y4m -f rawvideo -pix_fmt yuyv422 "$3" ;;
    esac
}
# VLC's RV32 pictures with their fourth byte dropped.
rv32_to_bgr() { ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr0 -s "$2" -i "$1" -f rawvideo -pix_fmt bgr24 "$3"; }
# The number of each picture of GOT in WANT (both raw, FRAME_BYTES apiece).
frame_numbers() { # GOT WANT FRAME_BYTES
    local sums
    sums=$(split_sums "$2" "$3")
    split_sums "$1" "$3" | while read -r sum; do grep -nxF "$sum" <<<"$sums" | head -1 | cut -d: -f1; done |
        awk '{ printf "%d ", $1 - 1 }'
}
split_sums() { split -b "$2" --filter=md5sum "$1" | cut -d' ' -f1; } # FILE FRAME_BYTES
# True when no two pictures in a row are the same: a repeat would look like
# VLC showing a picture again.
all_differ() { [ -z "$(split_sums "$1" "$2" | uniq -d)" ]; }
# Patches the four bytes at OFFSET of FILE with FOURCC.
put_fourcc() { printf '%s' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
offset_of() { LC_ALL=C grep -obUa "$2" "$1" | head -1 | cut -d: -f1; }

# ---- fixtures ------------------------------------------------------------
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 6 pattern%d.ppm
for i in 1 2 3 4 5 6; do
    cjpeg -baseline -quality 85 -outfile pattern$i.jpg pattern$i.ppm
    cjpeg -sample 2x1 -quality 85 -outfile s422-$i.jpg pattern$i.ppm
done
# Frame 3's entropy-coded data overwritten: its markers stay, decoding fails.
head -c 200 pattern4.jpg >damaged.jpg
printf '\xff\xd9' >>damaged.jpg
"$kvmux" --rate 10 damaged.avi pattern1.jpg pattern2.jpg pattern3.jpg damaged.jpg pattern5.jpg pattern6.jpg
"$kvmux" --rate 10 s422.avi s422-1.jpg s422-2.jpg s422-3.jpg
"$kvsample" 800 600 75 big.jpg >/dev/null
"$kvmux" --rate 10 big.avi big.jpg
# Clips FFmpeg made: frames from its MJPEG encoder (Huffman tables of their
# own), muxed by FFmpeg with a sound track, as 'JPG ' and as 'XJPG'.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 20 -pix_fmt yuvj420p \
    -c:v mjpeg -q:v 4 ff%02d.jpg
for tag in 'JPG ' XJPG; do
    "$kvmux" --tag "$tag" --rate 10 video.avi ff*.jpg
    ffmpeg -nostdin -v error -y -i video.avi -f lavfi -i sine=frequency=440:duration=2 \
        -map 0:v -map 1:a -c:v copy -c:a pcm_s16le "ffmpeg-${tag% }.avi"
done
# Stream header and format header disagreeing: VLC goes by the format
# header's tag ('JPG ' under an 'MJPG' stream header), so the other way
# round the clip is MJPEG to VLC, for its own decoder.
cp "$samples/clip-352x288.avi" handler-mjpg.avi
put_fourcc handler-mjpg.avi $(($(offset_of handler-mjpg.avi strh) + 12)) MJPG
cp "$samples/clip-352x288.avi" format-mjpg.avi
put_fourcc format-mjpg.avi $(($(offset_of format-mjpg.avi strf) + 24)) MJPG

# ---- every picture as kvdec's, in each chroma ----------------------------
# The program asks for a fixed chroma, as programs that draw the pictures
# themselves do: the module writes it, so no converter runs. The clips play
# at once, a player each.
clips=("$samples/clip-352x288.avi" "$samples/clip-320x240-restart.avi" ffmpeg-JPG.avi ffmpeg-XJPG.avi
    handler-mjpg.avi)
for chroma in RV24 RV32 YUY2; do
    args=()
    for i in "${!clips[@]}"; do
        args+=("${clips[$i]}" --size "$(size_of "${clips[$i]}")" --frames "$(stream_frames "${clips[$i]}")" --out "vlc-$i.raw")
    done
    vlc_frames --chroma $chroma "${args[@]}"
    check "$chroma: every clip plays to its end: $out $(tail -3 vlc.stderr)" [ "$rc" -eq 0 ]
    check "$chroma: each decoded by the module" \
        [ "$(grep -c "^kv5820 debug: .* into $chroma$" vlc.log)" -eq ${#clips[@]} ]
    check "$chroma: no converter" not grep -q 'A filter to adapt decoder' vlc.log
    check "$chroma: the build tree's module: $(codecs_loaded <vlc.log)" [ "$(codecs_loaded <vlc.log)" = "$build/libkv5820.so" ]
    for i in "${!clips[@]}"; do
        clip=${clips[$i]}
        what="$(basename "$clip" .avi) $chroma"
        frames=$(stream_frames "$clip")
        size=$(size_of "$clip")
        kvdec_raw "$clip" $chroma want.raw
        bytes=$((${size%x*} * ${size#*x} * 3))
        [ $chroma = YUY2 ] && bytes=$((${size%x*} * ${size#*x} * 2))
        [ $chroma = RV32 ] && rv32_to_bgr vlc-$i.raw "$size" vlc.bgr && mv vlc.bgr vlc-$i.raw
        [ $chroma = RV24 ] && check "$what: kvdec's pictures differ one from the next" all_differ want.raw $bytes
        check "$what: $(field "$((i + 1)) frames") pictures, the stream has $frames" \
            [ "$(field "$((i + 1)) frames")" = "$frames" ]
        check "$what: the same bytes as kvdec" cmp -s vlc-$i.raw want.raw
    done
done

# Without a chroma asked for, the decoder proposes RV32; asked with
# --kv5820-chroma, what was asked.
vlc_frames --proposed ffmpeg-JPG.avi --frames 20 --out vlc.raw
check "proposed: plays: $out" [ "$rc" -eq 0 ]
check "proposed: RV32" [ "$(field chroma)" = RV32 ]
vlc_frames --proposed --option :kv5820-chroma=YUY2 ffmpeg-XJPG.avi --frames 20 --out vlc.raw
kvdec_raw ffmpeg-XJPG.avi YUY2 want.raw
check "--kv5820-chroma=YUY2: proposed: $out" [ "$(field chroma)" = YUY2 ]
check "--kv5820-chroma=YUY2: the same bytes as kvdec" cmp -s vlc.raw want.raw
# The chroma asked for wins over the program's: VLC converts.
vlc_frames --chroma YUY2 --size 352x288 --option :kv5820-chroma=RV24 "$samples/clip-352x288.avi" --frames 24
check "--kv5820-chroma=RV24 under a YUY2 program: the module writes RV24" \
    grep -q "^kv5820 debug: .* into RV24$" vlc.log
check "--kv5820-chroma=RV24 under a YUY2 program: VLC converts" \
    grep -q 'A filter to adapt decoder RV24 to display YUY2 is needed' vlc.log

# The clip whose format header says 'MJPG' is VLC's own MJPEG decoder's.
vlc_frames --chroma RV24 --size 352x288 format-mjpg.avi --frames 24
check "format header 'MJPG': not the module's: $out" not grep -q 'using video decoder module "kv5820"' vlc.log

# ---- two players at once ---------------------------------------------------
# Long clips, each player in its own chroma (the codec's YUY2 switch is the
# process's), each decoder on its own codec instance.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=640x480:rate=10 -frames:v 4 vga%d.ppm
for i in 1 2 3 4; do cjpeg -baseline -quality 90 -outfile vga$i.jpg vga$i.ppm; done
# shellcheck disable=SC2046
"$kvmux" --rate 25 long-vga.avi $(for r in $(seq 30); do echo vga1.jpg vga2.jpg vga3.jpg vga4.jpg; done)
# shellcheck disable=SC2046
"$kvmux" --rate 25 long-qvga.avi $(for r in $(seq 30); do echo pattern1.jpg pattern2.jpg pattern3.jpg pattern4.jpg pattern5.jpg; done)
vlc_frames --proposed long-vga.avi --frames 120 --out vga.raw --option :kv5820-chroma=RV24 \
    long-qvga.avi --frames 150 --out qvga.raw --option :kv5820-chroma=YUY2
check "two players: both end: $out" [ "$rc" -eq 0 ]
check "two players: every picture of both: $out" \
    [ "$(field '1 frames') $(field '2 frames')" = "120 150" ]
check "two players: two codec instances" [ "$(grep -c '^kv5820 debug: codec from' vlc.log)" -eq 2 ]
kvdec_raw long-vga.avi RV24 vga.want
kvdec_raw long-qvga.avi YUY2 qvga.want
check "two players: RV24 as kvdec's" cmp -s vga.raw vga.want
check "two players: YUY2 as kvdec's" cmp -s qvga.raw qvga.want

# ---- a seek to the middle ----------------------------------------------------
# 1.5 s into the 8 frames/s sample clip is frame 12: the player, stepped to
# the first picture and seeking there while paused, shows frames 12 to 23
# after it, as kvdec gives them.
vlc_frames --chroma RV24 --size 352x288 --seek 1500 "$samples/clip-352x288.avi" --frames 13 --out seek.raw
check "seek: plays to its end: $out" [ "$rc" -eq 0 ]
kvdec_raw "$samples/clip-352x288.avi" RV24 want.raw
numbers=$(frame_numbers seek.raw want.raw $((352 * 288 * 3)))
check "seek: the first picture before it: $out" [ "$(field "before seek")" = 1 ]
check "seek: frames 12 to 23 after it: $numbers" [ "$numbers" = "$(seq -s ' ' 12 23) " ]

# ---- cvlc ----------------------------------------------------------------
# VLC's command line refuses to run as root: as root, the tests run it as
# nobody, with copies of the module and the codec (the module finds the codec
# in the folder above its own) in a folder nobody can read.
mkdir -p plugin/vlc home
cp "$build/vlc/libkv5820_plugin.so" plugin/vlc/
cp "$build/libkv5820.so" plugin/
cvlc_as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        chmod 755 "$work" && chmod -R a+rX "$work" && chown nobody home
        runuser -u nobody -- env HOME="$work/home" VLC_PLUGIN_PATH="$work/plugin/vlc" \
            LD_LIBRARY_PATH="$LD_LIBRARY_PATH" cvlc "$@"
    else
        HOME=$work/home VLC_PLUGIN_PATH=$work/plugin/vlc cvlc "$@"
    fi
}
# cvlc's log of CLIP played to its end with dummy outputs; exit status in $rc.
cvlc_play() { # CLIP
    log=$(cvlc_as_user --play-and-exit --no-loop --vout=dummy --aout=adummy -vv "$1" 2>&1 </dev/null)
    rc=$?
}
cvlc_play ffmpeg-XJPG.avi
check "cvlc with sound: exits 0: $(tail -3 <<<"$log")" [ "$rc" -eq 0 ]
check "cvlc with sound: the module decodes" grep -q 'using video decoder module "kv5820"' <<<"$log"
check "cvlc with sound: the test's copy of the module: $(codecs_loaded <<<"$log")" \
    [ "$(codecs_loaded <<<"$log")" = "$work/plugin/libkv5820.so" ]
check "cvlc with sound: the sound is decoded" grep -q 'using audio decoder module' <<<"$log"
check "cvlc with sound: plays to the end of the clip" grep -q 'EOF reached' <<<"$log"
check "cvlc with sound: no warning from the module" not grep -q 'kv5820 decoder warning' <<<"$log"
check "cvlc with sound: the frames are dated (nothing undated dropped)" not grep -q 'non-dated video buffer' <<<"$log"

cvlc_play damaged.avi
words=$("$kvdec" -v --null damaged.avi 2>&1 | sed -n 's/^kvdec: frame 3 did not decode: //p')
check "cvlc damaged frame: exits 0" [ "$rc" -eq 0 ]
warnings=$(sed -n 's/^\[[0-9a-f]*\] kv5820 decoder warning: //p' <<<"$log")
check "cvlc damaged frame: one warning, in kvdec's words ($words): $warnings" \
    [ "$warnings" = "frame 3 did not decode: $words" ]
    grep -qxF "[$(grep -o '^\[[0-9a-f]*\] kv5820 decoder warning' <<<"$log" | head -1 | cut -c2-17)] kv5820 decoder warning: frame 3 did not decode: $words" <<<"$log"
check "cvlc damaged frame: plays to the end" grep -q 'EOF reached' <<<"$log"
vlc_frames --chroma RV24 --size 320x240 damaged.avi --frames 5 --out vlc.raw
check "damaged frame: the other five pictures: $out" [ "$(field frames)" = 5 ]

# The decoder alone, given blocks VLC's own demuxers never hand on: an
# empty one (a frame the capture dropped: no picture, nothing said, the
# codec never sees it), and dates at 3 frames a second, no whole number of
# microseconds (frame 2 at 666666: numbered 2, its time rounded).
: >empty.jpg
alone=$("$decode_program" "$build/vlc/libkv5820_plugin.so" 320 240 3 pattern1.jpg empty.jpg damaged.jpg pattern5.jpg 2>/dev/null)
check "decoder alone: one warning, for frame 2, two pictures: $alone" \
    [ "$alone" = "$(printf 'warning: frame 2 did not decode: %s\npictures: 2' "$words")" ]

cvlc_play s422.avi
check "cvlc 4:2:2 frames: exits 0" [ "$rc" -eq 0 ]
check "cvlc 4:2:2 frames: each refused with its reason: $(grep kv5820 <<<"$log")" \
    [ "$(grep -c 'kv5820 decoder warning: frame [0-2] did not decode: sampled 4:2:2; the codec decodes 4:2:0 frames only$' <<<"$log")" -eq 3 ]

cvlc_play big.avi
check "cvlc refused stream: the module says why: $(grep -i kv5820 <<<"$log")" \
    grep -q 'kv5820 decoder error: the codec refuses JPEG frames of 800x600: its frame buffer holds at most 640x480$' <<<"$log"
check "cvlc refused stream: VLC tries the others and says the codec is not supported" \
    grep -q "Codec \`JPG ' (.*) is not supported" <<<"$log"

report
