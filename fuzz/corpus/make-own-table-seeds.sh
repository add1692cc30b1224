#!/bin/sh
# Writes the seeds with Huffman tables of their own (cjpeg -optimize, with and
# without a restart interval, and FFmpeg's MJPEG encoder) into the corpora of
# the decoder fuzzers, and the same frames as frame-message seeds (written by
# frame_message_seeds.py). Run from anywhere; needs cjpeg, ffmpeg, python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kvseeds.XXXXXX")
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=48x32 -frames:v 1 "$work/small.ppm"
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=33x17 -frames:v 1 "$work/odd.ppm"
for corpus in decode_compare decode_frame; do
    out=$here/$corpus
    cjpeg -optimize -baseline -quality 75 -sample 2x2,1x1,1x1 -outfile "$out/own_cjpeg_48x32.jpg" "$work/small.ppm"
    cjpeg -optimize -baseline -quality 90 -sample 2x2,1x1,1x1 -restart 1b -outfile "$out/own_cjpeg_33x17_rst1.jpg" \
        "$work/odd.ppm"
    ffmpeg -nostdin -v error -y -i "$work/small.ppm" -pix_fmt yuvj420p -c:v mjpeg -frames:v 1 -f image2 \
        "$out/own_ffmpeg_48x32.jpg"
done
# The frame-message seeds of these frames beside the others.
python3 "$here/../frame_message_seeds.py" "$work/message" "$here"/decode_frame/own_*.jpg
cp "$work"/message/own_*.bin "$here/frame_message/"
