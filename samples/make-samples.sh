#!/bin/bash
# Remakes the sample clips from generated content with Debian's tools:
# ffmpeg's test pattern source (package ffmpeg), cjpeg (libjpeg-turbo-progs)
# and kvmux (built from this tree). See samples/README.
#   samples/make-samples.sh [build/host]
set -euo pipefail
tools=$(realpath "${1:-$(dirname "$0")/../build/host}")
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# testsrc2 frames as PPM pictures: WIDTH HEIGHT RATE SECONDS DIR
frames() {
    mkdir -p "$work/$5"
    ffmpeg -loglevel error -f lavfi -i "testsrc2=size=$1x$2:rate=$3:duration=$4" \
        -pix_fmt rgb24 "$work/$5/%03d.ppm"
}

# Baseline JPEG frames, 4:2:0, the standard Huffman tables (no -optimize).
jpegs() { # DIR QUALITY [cjpeg options]
    local dir=$1 quality=$2 ppm
    shift 2
    for ppm in "$work/$dir"/*.ppm; do
        cjpeg -baseline -quality "$quality" -sample 2x2,1x1,1x1 "$@" -outfile "${ppm%.ppm}.jpg" "$ppm"
    done
}

frames 352 288 8 3 cif
jpegs cif 60
"$tools/kvmux" --rate 8 clip-352x288.avi "$work"/cif/*.jpg

frames 320 240 10 2 qvga
jpegs qvga 60 -restart 1
"$tools/kvmux" --rate 10 clip-320x240-restart.avi "$work"/qvga/*.jpg

ffmpeg -loglevel error -f lavfi -i "testsrc2=size=160x120:rate=5:duration=2" \
    -pix_fmt yuyv422 -f rawvideo "$work/yuy2.raw"
"$tools/kvmux" --yuy2 160x120 --rate 5 clip-160x120-yuy2.avi "$work/yuy2.raw"
ls -l clip-*.avi
