#!/bin/bash
# kvdec's access copies: H.264/AAC in MP4 and VP9/Opus in WebM, read back
# with ffprobe, ffmpeg, MediaInfo, GStreamer and VLC: the stream's fields and
# colour tags, the frame count with held frames, PSNR against kvdec's own
# picture (its Y4M of the same decode), the sound present and in step, MP4's
# index at the front, pipes, the same bytes for every --jobs.
#   kvdec_access_test.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
kvdec=$build/kvdec
kvmux=$build/kvmux
# shellcheck source=SCRIPTDIR/../checks.sh
source "$(dirname "$0")/../checks.sh"
enter_work_folder kvdec-access-test

run() {
    "$kvdec" "$@" 2>"$work/stderr" >"$work/stdout"
    rc=$?
    err=$(cat "$work/stderr")
}
has() { grep -qF -- "$1" <<<"$2"; }
field() { # FILE STREAM ENTRY
    ffprobe -v error -select_streams "$2" -show_entries "$3" -of default=nw=1:nk=1 "$1" | head -1
}
frames_of() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
# The lowest PSNR (dB, over Y, U and V) of any frame of COPY against REF, in 4:2:0.
worst_psnr() { # COPY REF
    ffmpeg -nostdin -v error -i "$1" -i "$2" -lavfi "[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr=stats_file=psnr.log" -f null - &&
        awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^psnr_avg:/) { split($i, v, ":"); if (min == "" || v[2] + 0 < min) min = v[2] + 0 } } END { print min }' psnr.log
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a == "inf" || a + 0 >= b + 0) }'; }
within() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { x = a - b; exit !(x <= d && -x <= d) }'; }
# Seconds from the file's start to the sound's first loud sample.
onset() { # FILE
    local start rate
    start=$(field "$1" a:0 stream=start_time)
    rate=$(field "$1" a:0 stream=sample_rate)
    ffmpeg -nostdin -v error -i "$1" -map 0:a:0 -ac 1 -f s16le - | python3 -c '
import sys, struct
d = sys.stdin.buffer.read()
s = struct.unpack("<%dh" % (len(d) // 2), d)
peak = max(abs(v) for v in s)
first = next(i for i, v in enumerate(s) if abs(v) > peak * 0.3)
print(float(sys.argv[1]) + first / float(sys.argv[2]))' "$start" "$rate"
}
# Seconds of sound in the first audio stream: MP4's track duration (its
# edit list; ffmpeg decodes the encoder's last padding too), else what the
# stream decodes to (WebM marks the padding to drop).
audio_seconds() {
    local bytes d
    d=$(field "$1" a:0 stream=duration)
    if [ "$d" != N/A ]; then
        echo "$d"
        return
    fi
    bytes=$(ffmpeg -nostdin -v error -i "$1" -map 0:a:0 -ac 1 -ar 48000 -f s16le - | wc -c)
    awk -v b="$bytes" 'BEGIN { printf "%.3f\n", b / 96000 }'
}
# MP4's top-level boxes in order.
boxes() {
    python3 -c '
import sys, struct
f = open(sys.argv[1], "rb")
out = []
while True:
    h = f.read(8)
    if len(h) < 8: break
    size, kind = struct.unpack(">I4s", h)
    if size == 1: size = struct.unpack(">Q", f.read(8))[0] - 8
    out.append(kind.decode())
    f.seek(size - 8, 1)
print(" ".join(out))' "$1"
}

# ---- fixtures ------------------------------------------------------------
# 44 frames at 10 frames/s: more than one key-frame interval; frames 0, 7
# and 43 are empty chunks (held). The sound is silent for 0.5 s, then a tone.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 43 -pix_fmt rgb24 p%02d.ppm
for f in p*.ppm; do cjpeg -baseline -quality 85 -outfile "${f%.ppm}.jpg" "$f"; done
: >empty.jpg
pictures=(empty.jpg p01.jpg p02.jpg p03.jpg p04.jpg p05.jpg p06.jpg empty.jpg)
for i in $(seq 7 41); do pictures+=("p$(printf %02d "$i").jpg"); done
pictures+=(empty.jpg)
ffmpeg -nostdin -v error -f lavfi -i "aevalsrc='if(gte(t,0.5),0.8*sin(2*PI*440*t),0)':s=8000:d=4.4" -c:a pcm_s16le tone8k.wav
ffmpeg -nostdin -v error -f lavfi -i "aevalsrc='if(gte(t,0.5),0.8*sin(2*PI*660*t),0)|if(gte(t,0.5),0.5*sin(2*PI*330*t),0)':s=22050:d=4.4" \
    -c:a adpcm_ima_wav adpcm.wav
"$kvmux" --rate 10 --audio tone8k.wav pcm.avi "${pictures[@]}"
"$kvmux" --rate 10 --audio adpcm.wav adpcm.avi "${pictures[@]}"
"$kvmux" --rate 10 silent.avi "${pictures[@]}"
# 44 source frames, each held one repeated: the copy's frame count.
source_frames=44

# ---- every copy: fields, tags, frames, picture, sound ----------------------
# form | clip | --format | video codec | audio codec | audio rate
while IFS='|' read -r form clip format vcodec acodec arate; do
    name=${clip%.avi}-$format.$form
    run -q --format "$format" --"$form" "$name" "$clip"
    check "$name: exit 0 ($err)" [ "$rc" -eq 0 ]
    run -q --format "$format" --y4m "$name.y4m" "$clip"
    for want in "codec_name=$vcodec" pix_fmt=yuv420p color_range=tv color_space=smpte170m \
        color_transfer=smpte170m color_primaries=smpte170m width=320 height=240 r_frame_rate=10/1 \
        sample_aspect_ratio=1:1; do
        check "$name: $want" [ "$(field "$name" v:0 "stream=${want%%=*}")" = "${want#*=}" ]
    done
    check "$name: the clip's $source_frames frames, held ones repeated" [ "$(frames_of "$name")" = $source_frames ]
    psnr=$(worst_psnr "$name" "$name.y4m")
    check "$name: every frame at least 40 dB from kvdec's picture (worst $psnr)" at_least "$psnr" 40
    if [ -z "$acodec" ]; then
        check "$name: no sound" [ -z "$(field "$name" a stream=codec_name)" ]
    else
        check "$name: sound in $acodec" [ "$(field "$name" a:0 stream=codec_name)" = "$acodec" ]
        check "$name: sound at $arate Hz" [ "$(field "$name" a:0 stream=sample_rate)" = "$arate" ]
        t=$(onset "$name")
        check "$name: the tone starts at 0.5 s, in step with the picture ($t s)" within "$t" 0.5 0.01
        d=$(audio_seconds "$name")
        check "$name: the sound lasts as long as the clip's ($d s)" within "$d" 4.4 0.05
    fi
    mi=$(mediainfo "$name")
    for want in "Color range *: Limited" "Color primaries *: BT.601 NTSC" "Transfer characteristics *: BT.601" \
        "Matrix coefficients *: BT.601" "Frame rate *: 10.000 FPS" "Chroma subsampling *: 4:2:0"; do
        check "$name: MediaInfo finds '$want'" grep -qE "$want" <<<"$mi"
    done
done <<'EOF'
mp4|pcm.avi|yuy2|h264|aac|8000
mp4|adpcm.avi|rgb24|h264|aac|22050
mp4|silent.avi|yuy2|h264||
webm|pcm.avi|yuy2|vp9|opus|48000
webm|adpcm.avi|rgb24|vp9|opus|48000
webm|silent.avi|yuy2|vp9||
EOF

# A copy alone is made from the codec's YUY2 output (4:2:0 without loss):
# the same file as --format yuy2.
run -q --mp4 plain.mp4 pcm.avi
check "--mp4 without --format: exit 0 ($err)" [ "$rc" -eq 0 ]
check "--mp4 without --format: the YUY2 route" cmp -s plain.mp4 pcm-yuy2.mp4

# Odd sizes: H.264 codes even ones (the last column and row once more),
# VP9 the clip's own.
"$build/kvsample" 161 121 85 odd.jpg >/dev/null
"$kvmux" --rate 10 odd.avi odd.jpg odd.jpg odd.jpg
for want in "mp4 162x122" "webm 161x121"; do
    form=${want% *}
    run -q --"$form" "odd.$form" odd.avi
    size="$(field "odd.$form" v:0 stream=width)x$(field "odd.$form" v:0 stream=height)"
    check "161x121 clip: $form is ${want#* } ($size; $err)" [ "$size" = "${want#* }" ]
    check "161x121 clip: $form has 3 frames" [ "$(frames_of "odd.$form")" = 3 ]
done
# The planes compared as they are (ffmpeg's RGB of odd-width 4:2:0 is
# 24 dB from the BT.601 rule here).
run -q --format yuy2 --y4m odd.y4m odd.avi
ffmpeg -nostdin -v error -i odd.mp4 -frames:v 1 -f rawvideo -pix_fmt yuv420p odd-mp4.yuv
psnr=$(python3 - odd.y4m odd-mp4.yuv <<'EOF'
import math, sys
w, h, coded = 161, 121, 162
d = open(sys.argv[1], "rb").read()
at = d.index(b"FRAME\n") + 6
ref, got = d[at:at + w * h], open(sys.argv[2], "rb").read()
sq = sum((ref[y * w + x] - got[y * coded + x]) ** 2 for y in range(h) for x in range(w))
print(round(10 * math.log10(255 * 255 * w * h / sq), 2) if sq else "inf")
EOF
)
check "161x121 clip: the MP4's luma, its extra column and row aside, is kvdec's ($psnr dB)" at_least "$psnr" 40

# By extension; .webm never holds FFV1 again.
run -q pcm.avi named.webm
check "OUTPUT.webm: VP9 ($err)" [ "$(field named.webm v:0 stream=codec_name)" = vp9 ]
run -q pcm.avi named.mp4
check "OUTPUT.mp4: H.264 ($err)" [ "$(field named.mp4 v:0 stream=codec_name)" = h264 ]
run -q --mkv wrong.webm pcm.avi
check "--mkv FILE.webm is refused: exit 2" eval '[ "$rc" -eq 2 ] && [ ! -e wrong.webm ]'
run -q --mp4 wrong.mkv pcm.avi
check "--mp4 FILE.mkv is refused: exit 2" eval '[ "$rc" -eq 2 ] && [ ! -e wrong.mkv ]'

# MP4 keeps its index at the front (+faststart); to a pipe it is fragmented.
check "MP4: the index before the frames: $(boxes plain.mp4)" grep -q "moov.*mdat" <<<"$(boxes plain.mp4)"
"$kvdec" -q --mp4 - pcm.avi >piped.mp4
check "--mp4 -: fragmented MP4: $(boxes piped.mp4 | cut -c1-40)" grep -q "^ftyp moov moof mdat" <<<"$(boxes piped.mp4)"
check "--mp4 -: every frame" [ "$(frames_of piped.mp4)" = $source_frames ]
"$kvdec" -q --webm - pcm.avi | cat >piped.webm
check "--webm -: every frame" [ "$(frames_of piped.webm)" = $source_frames ]
check "--webm -: its sound" [ "$(field piped.webm a:0 stream=codec_name)" = opus ]

# --crf and --preset.
run -q --crf 35 --mp4 crf35.mp4 pcm.avi
check "--crf 35: a smaller file than the default" [ "$(stat -c %s crf35.mp4)" -lt "$(stat -c %s plain.mp4)" ]
run -q --preset ultrafast --mp4 ultrafast.mp4 pcm.avi
check "--preset ultrafast: another file ($err)" eval '[ "$rc" -eq 0 ] && ! cmp -s ultrafast.mp4 plain.mp4'
for bad in "--crf 70" "--crf x" "--preset quick"; do
    # shellcheck disable=SC2086
    run -q $bad --mp4 bad.mp4 pcm.avi
    check "$bad: exit 2" eval '[ "$rc" -eq 2 ] && [ ! -e bad.mp4 ]'
done

# The same bytes for every --jobs (the key-frame intervals are coded on lanes).
for form in mp4 webm; do
    for jobs in 1 3 8; do
        run -q --jobs $jobs --"$form" "jobs$jobs.$form" --mkv "jobs$jobs-$form.mkv" adpcm.avi
        check "--jobs $jobs: $form and mkv from one decode ($err)" [ "$rc" -eq 0 ]
    done
    for jobs in 3 8; do
        check "--jobs $jobs gives the same $form as --jobs 1" cmp -s "jobs1.$form" "jobs$jobs.$form"
    done
done

# ---- batches: master and copies from one decode -----------------------------
mkdir -p tree/tapes && cp adpcm.avi tree/tapes/a.avi && cp silent.avi tree/b.avi
run -q --mkv single.mkv --mp4 single.mp4 --webm single.webm adpcm.avi
for jobs in 1 8; do
    run -q --jobs $jobs --out-dir "batch$jobs" --as mkv,mp4,webm --report "batch$jobs.jsonl" --checksums tree
    check "--as mkv,mp4,webm, --jobs $jobs: exit 0 ($err)" [ "$rc" -eq 0 ]
done
for f in mkv mp4 webm; do
    check "batch: tapes/a.$f is the single run's (one decode, --mkv --mp4 --webm)" cmp -s batch1/tapes/a.$f single.$f
    check "batch: --jobs 8 writes the same tapes/a.$f and b.$f" eval "cmp -s batch1/tapes/a.$f batch8/tapes/a.$f && cmp -s batch1/b.$f batch8/b.$f"
done
# Every output in the report, with its size and checksum.
listed() { # REPORT: form path bytes sha256, one output a line
    python3 -c '
import json, sys
for line in open(sys.argv[1]):
    clip = json.loads(line)
    for o in clip.get("outputs", []):
        print(clip["status"], o["form"], o["path"], o["bytes"], o["sha256"])' "$1"
}
actual() { # DIR
    for f in $(find "$1" -name '*.mkv' -o -name '*.mp4' -o -name '*.webm' | sort); do
        echo "$f $(stat -c %s "$f") $(sha256sum "$f" | cut -d' ' -f1)"
    done
}
check "batch report: every output with its size and SHA-256" \
    diff <(listed batch1.jsonl | cut -d' ' -f3- | LC_ALL=C sort) <(actual batch1 | LC_ALL=C sort)
check "batch report: six outputs" [ "$(listed batch1.jsonl | wc -l)" -eq 6 ]
# Resumed: the missing copy is made, the master is left as it is.
rm batch1/tapes/a.mp4
# (a file written again is a new file renamed into place: another inode)
master=$(stat -c '%i %y' batch1/tapes/a.mkv)
run -q --out-dir batch1 --as mkv,mp4,webm --report resumed.jsonl --checksums tree
check "resumed batch: exit 0 ($err)" [ "$rc" -eq 0 ]
check "resumed batch: the copy made again, the same bytes" cmp -s batch1/tapes/a.mp4 single.mp4
check "resumed batch: the master not written again" [ "$(stat -c '%i %y' batch1/tapes/a.mkv)" = "$master" ]
check "resumed batch: the clip converted, the other skipped" \
    eval '[ "$(listed resumed.jsonl | cut -d" " -f1 | sort -u | tr "\n" " ")" = "converted skipped " ]'
check "resumed batch: the report lists all three outputs of the clip" \
    diff <(listed resumed.jsonl | cut -d' ' -f3- | LC_ALL=C sort) <(actual batch1 | LC_ALL=C sort)
# A batch of copies alone takes the YUY2 route, like a single run.
run -q --out-dir copies --as mp4 tree
run -q --mp4 alone.mp4 adpcm.avi
check "--as mp4: as --mp4 alone" cmp -s copies/tapes/a.mp4 alone.mp4

# Other players read the copies back.
for f in pcm-yuy2.mp4 pcm-yuy2.webm; do
    n=$(gst-launch-1.0 -q filesrc location="$f" ! decodebin name=d d. ! queue ! videoconvert ! \
        video/x-raw,format=I420 ! filesink location=gst.yuv d. ! queue ! audioconvert ! fakesink 2>&1 >/dev/null &&
        echo $(($(stat -c %s gst.yuv) / (320 * 240 * 3 / 2))))
    check "$f: GStreamer decodes its $source_frames pictures and the sound ($n)" [ "$n" = $source_frames ]
done
if [ "$(id -u)" -eq 0 ]; then chmod 755 "$work" && chmod a+r ./*.mp4 ./*.webm; fi
mkdir -p home && chmod 777 home
for f in pcm-yuy2.mp4 pcm-yuy2.webm; do
    if [ "$(id -u)" -eq 0 ]; then
        log=$(runuser -u nobody -- env HOME="$work/home" cvlc --play-and-exit --no-loop --vout=dummy --aout=adummy -vv "$f" 2>&1 </dev/null)
    else
        log=$(HOME=$work/home cvlc --play-and-exit --no-loop --vout=dummy --aout=adummy -vv "$f" 2>&1 </dev/null)
    fi
    check "$f: VLC decodes the picture" grep -q 'using video decoder module' <<<"$log"
    check "$f: VLC decodes the sound" grep -q 'using audio decoder module' <<<"$log"
    check "$f: VLC plays it to the end" grep -q 'EOF reached' <<<"$log"
done

report
