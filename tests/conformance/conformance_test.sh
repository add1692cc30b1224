#!/bin/bash
# One answer for a clip from every front end. Clips made here (by the
# project's tools and by FFmpeg; 'JPG ' and 'XJPG', 16- and 24-bit stream
# headers, widths 16, 227, 352 and 640, with sound, a damaged frame, a cut
# clip, an empty chunk, frames and streams the codec refuses) go through
# every front end in RGB24 and in YUY2. Each front end's adapter gives a
# transcript of what it made of the clip, in one form:
#   stream refused: WORDS      the stream was not begun, and why
#   frame N refused: WORDS     frame N did not decode, and why
#   picture MD5                a decoded picture's own bytes, in order
# and every transcript must be the first front end's, line for line; each
# clip's row also says how many pictures it has and what its transcript must
# hold, so that no front end is the others' only oracle.
# A new front end joins the table with an adapter_NAME function and its
# name in front_ends.
#   conformance_test.sh BUILD_DIR RUN_PIPELINE_PROGRAM VLC_FRAMES_PROGRAM
set -uo pipefail
build=$(realpath "$1")
run_pipeline=$(realpath "$2")
vlc_frames=$(realpath "$3")
here=$(dirname "$(realpath "$0")")
kvdec=$build/kvdec
kvmux=$build/kvmux
kvsample=$build/kvsample
# shellcheck source=SCRIPTDIR/../checks.sh
source "$here/../checks.sh"
enter_work_folder conformance-test
# Only the build tree's element and module besides GStreamer's and VLC's own
# (an installed kv5820's left out), a registry of our own.
# shellcheck source=SCRIPTDIR/../plugin_folders.sh
source "$here/../plugin_folders.sh"
gst_system_without_kv5820 "$work/gst-system" || exit 1
vlc_lib_without_kv5820 "$work/vlc-lib" || exit 1
export GST_PLUGIN_PATH=$build/gst GST_PLUGIN_SYSTEM_PATH_1_0=$work/gst-system GST_REGISTRY=$work/registry.bin
export GST_DEBUG_NO_COLOR=1
export VLC_PLUGIN_PATH=$build/vlc LD_LIBRARY_PATH=$work/vlc-lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

front_ends=(kvdec gst vlc)
formats=(rgb24 yuy2)

# Every program the adapters start runs bounded: one that hangs is stopped
# and its transcript says so.
bounded() { timeout -k 5 60 "$@"; }
pictures() { python3 "$here/pictures.py" "$@"; }
# The rows of 4-byte-padded pictures, as the codec and GStreamer lay them out.
padded_stride() { # FORMAT WIDTH
    local bytes=$(($2 * 3))
    [ "$1" = yuy2 ] && bytes=$(($2 * 2))
    echo $(((bytes + 3) / 4 * 4))
}

# A line for the transcript when the element or module that answered loaded a
# codec from outside this build (one installed in the system, say).
from_elsewhere() { # LIBRARY_PATH
    [ -z "$1" ] || [ "$(realpath "$1")" = "$build/libkv5820.so" ] || echo "codec loaded from $1"
}

# ---- adapters: CLIP FORMAT WIDTH HEIGHT > transcript -------------------------
# kvdec: its uncompressed AVI output (a frame not decoded is held there as an
# empty chunk), its words with -v.
adapter_kvdec() {
    rm -f kvdec.avi
    "$kvdec" -v -y --format "$2" --avi kvdec.avi "$1" 2>kvdec.log >/dev/null
    sed -n "s/^kvdec: $(basename "$1"): /stream refused: /p; s/^kvdec: frame \([0-9]*\) did not decode: /frame \1 refused: /p" kvdec.log
    [ -s kvdec.avi ] && pictures avi "$2" "$3" "$4" kvdec.avi
}
# The GStreamer element: avidemux into kv5820dec, the pictures as the element
# hands them on; its words from the bus. The element ends a stream whose first
# frames all fail for a lasting reason with an error after warning of each: the
# error adds nothing to the table.
adapter_gst() {
    local caps=BGR
    [ "$2" = yuy2 ] && caps=YUY2
    rm -f gst.raw
    GST_DEBUG=kv5820dec:4 bounded "$run_pipeline" filesrc location="$1" ! avidemux ! kv5820dec ! \
        "video/x-raw,format=$caps" ! filesink location=gst.raw >gst.log 2>&1
    from_elsewhere "$(sed -n 's/.* codec loaded from //p' gst.log)"
    sed -n '/none of the stream/d
        s/^ERROR: from element [^ ]*kv5820dec0: /stream refused: /p
        s/^WARNING: from element [^ ]*kv5820dec0: frame \([0-9]*\) did not decode: \(.*\); skipped$/frame \1 refused: \2/p' gst.log
    [ -s gst.raw ] && pictures raw "$2" "$3" "$4" "$(padded_stride "$2" "$3")" gst.raw
}
# The VLC module: libvlc's video callbacks in the chroma the module writes,
# stepped to the last picture the module gave; its words from VLC's log.
adapter_vlc() {
    local chroma=RV24
    [ "$2" = yuy2 ] && chroma=YUY2
    rm -f vlc.raw
    bounded "$vlc_frames" --chroma $chroma --size "$3x$4" --log vlc.log --drained-by kv5820 "$1" \
        --out vlc.raw >vlc.out 2>&1
    from_elsewhere "$(sed -n 's/^kv5820 debug: codec from \(.*\), .* into .*/\1/p' vlc.log)"
    sed -n 's/^kv5820 error: /stream refused: /p; s/^kv5820 warning: frame \([0-9]*\) did not decode: /frame \1 refused: /p' vlc.log
    local bytes=$(($3 * 3))
    [ "$2" = yuy2 ] && bytes=$(($3 * 2))
    [ -s vlc.raw ] && pictures raw "$2" "$3" "$4" $bytes vlc.raw
}

# A front end's transcript of CLIP in FORMAT: refusals by frame number, then
# the pictures in order.
transcript() { # FRONT_END CLIP FORMAT WIDTH HEIGHT
    local lines
    lines=$("adapter_$1" "${@:2}")
    grep -v '^picture ' <<<"$lines" | sort -t' ' -k2,2n | grep .
    grep '^picture ' <<<"$lines"
}

# ---- clips -------------------------------------------------------------------
# Three pictures of each size, each unlike the one before (VLC counts a
# picture like the last as shown again): FFmpeg's test pattern, drawn large
# so that it moves at every size.
pattern() { echo "testsrc2=size=640x480:rate=10,scale=${1/x/:}"; } # SIZE
for size in 16x16 227x35 352x288 640x480 320x240; do
    ffmpeg -nostdin -v error -f lavfi -i "$(pattern $size)" -frames:v 3 "p$size-%d.ppm"
    for i in 1 2 3; do cjpeg -baseline -quality 85 -outfile "p$size-$i.jpg" "p$size-$i.ppm"; done
    check "$size: the three pictures differ" [ "$(md5sum "p$size"-*.ppm | cut -d' ' -f1 | sort -u | wc -l)" -eq 3 ]
done
frames() { echo "p$1-1.jpg p$1-2.jpg p$1-3.jpg"; } # SIZE
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.3 -c:a pcm_s16le tone.wav
# shellcheck disable=SC2046
{
    "$kvmux" --rate 10 jpg16-w16.avi $(frames 16x16)
    "$kvmux" --tag XJPG --rate 10 xjpg16-w227.avi $(frames 227x35)
    "$kvmux" --bits 24 --rate 10 jpg24-w352.avi $(frames 352x288)
    "$kvmux" --tag XJPG --bits 24 --rate 10 xjpg24-w640.avi $(frames 640x480)
    "$kvmux" --rate 10 --audio tone.wav sound.avi $(frames 320x240)
}
# FFmpeg's own MJPEG frames (Huffman tables of their own) muxed by FFmpeg,
# which writes a 24-bit stream header.
ffmpeg_clip() { # SIZE TAG OUT [EXTRA INPUT AND OPTIONS]
    ffmpeg -nostdin -v error -f lavfi -i "$(pattern "$1")" "${@:4}" -frames:v 3 -pix_fmt yuvj420p \
        -c:v mjpeg -q:v 4 -vtag "$2" -strict -1 "$3"
}
ffmpeg_clip 16x16 'JPG ' ffmpeg-jpg-w16.avi
ffmpeg_clip 320x240 XJPG ffmpeg-xjpg-w320.avi
ffmpeg_clip 352x288 'JPG ' ffmpeg-jpg-w352-sound.avi -f lavfi -i sine=frequency=440:duration=0.3 -c:a pcm_s16le
ffmpeg_clip 640x480 XJPG ffmpeg-xjpg-w640.avi
# The second frame's entropy-coded data cut off: its markers stay.
head -c 300 p320x240-2.jpg >damaged.jpg
printf '\xff\xd9' >>damaged.jpg
# At 3 frames a second the frames' times are no whole number of nanoseconds or
# microseconds: a front end numbering frames by their time rounds.
"$kvmux" --rate 3 damaged.avi p320x240-1.jpg damaged.jpg p320x240-3.jpg
# The file cut before its last frame's chunk: the frame is never reached.
# (Cut inside the chunk, the frame is cut short to kvdec and VLC, whose
# demuxers hand on what is there, and left out by GStreamer's avidemux.)
# shellcheck disable=SC2046
"$kvmux" --rate 10 whole.avi $(frames 320x240)
last=$(LC_ALL=C grep -obUaP '\xff\xd8' whole.avi | tail -1 | cut -d: -f1)
head -c $((last - 8)) whole.avi >truncated.avi
: >empty.jpg
"$kvmux" --rate 10 empty-chunk.avi p320x240-1.jpg empty.jpg p320x240-2.jpg p320x240-3.jpg
# Kinds the codec refuses: frames sampled 4:2:2, progressive frames, a stream
# larger than its frame buffer.
for i in 1 2 3; do
    cjpeg -sample 2x1 -quality 85 -outfile "s422-$i.jpg" "p320x240-$i.ppm"
    cjpeg -progressive -quality 85 -outfile "progressive-$i.jpg" "p320x240-$i.ppm"
done
"$kvmux" --rate 10 s422.avi s422-1.jpg s422-2.jpg s422-3.jpg
"$kvmux" --rate 10 progressive.avi progressive-1.jpg progressive-2.jpg progressive-3.jpg
"$kvsample" 800 600 75 big.jpg >/dev/null
"$kvmux" --rate 10 big.avi big.jpg

# ---- the table -----------------------------------------------------------------
# clip | pictures | a line its transcript holds (a regular expression)
table=(
    "jpg16-w16.avi|3|"
    "xjpg16-w227.avi|3|"
    "jpg24-w352.avi|3|"
    "xjpg24-w640.avi|3|"
    "sound.avi|3|"
    "ffmpeg-jpg-w16.avi|3|"
    "ffmpeg-xjpg-w320.avi|3|"
    "ffmpeg-jpg-w352-sound.avi|3|"
    "ffmpeg-xjpg-w640.avi|3|"
    "damaged.avi|2|^frame 1 refused: "
    "truncated.avi|2|"
    "empty-chunk.avi|3|"
    "s422.avi|0|^frame 2 refused: sampled 4:2:2; the codec decodes 4:2:0 frames only$"
    "progressive.avi|0|^frame 2 refused: a progressive JPEG frame; the codec decodes baseline frames only$"
    "big.avi|0|^stream refused: the codec refuses JPEG frames of 800x600: its frame buffer holds at most 640x480$"
)
for row in "${table[@]}"; do
    IFS='|' read -r clip count holds <<<"$row"
    size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$clip")
    for format in "${formats[@]}"; do
        first=${front_ends[0]}
        transcript "$first" "$clip" "$format" "${size%x*}" "${size#*x}" >"want.txt"
        what="$clip $format"
        got=$(grep -c '^picture ' want.txt)
        check "$what: $first gives $count pictures, not $got: $(grep -v '^picture' want.txt)" [ "$got" -eq "$count" ]
        [ -n "$holds" ] && check "$what: $first says '$holds': $(cat want.txt)" grep -q "$holds" want.txt
        for front_end in "${front_ends[@]:1}"; do
            transcript "$front_end" "$clip" "$format" "${size%x*}" "${size#*x}" >"got.txt"
            check "$what: $front_end answers as $first: $(diff want.txt got.txt | grep '^[<>]' | head -6 | tr '\n' ' ')" \
                cmp -s want.txt got.txt
        done
    done
done
report
