# shellcheck shell=bash
# Sourced by the batch tests: make_archive DIR KVMUX writes a small tree of
# clips as captures leave them: audio, dropped frames, a damaged frame, a
# stream the codec refuses, frames it refuses, a clip two folders deep, an
# upper-case name, and a file that is no clip.
make_archive() { # DIR KVMUX
    local dir=$1 kvmux=$2 i
    mkdir -p "$dir/tapes/2003" "$dir/misc" fixture
    (
        cd fixture || exit 1
        ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 6 p%d.ppm
        for i in 1 2 3 4 5 6; do cjpeg -baseline -quality 85 -outfile p$i.jpg p$i.ppm; done
        cjpeg -baseline -sample 2x1 -quality 85 -outfile s422.jpg p1.ppm
        ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=800x600:rate=10 -frames:v 1 big.ppm
        cjpeg -baseline -quality 85 -outfile big.jpg big.ppm
        ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.6 -ac 1 -ar 8000 -c:a pcm_s16le tone.wav
        ffmpeg -nostdin -v error -f lavfi -i sine=frequency=660:duration=0.6 -ar 16000 -c:a pcm_s16le tone2.wav
        : >empty.jpg
        head -c 200 p3.jpg >damaged.jpg
        printf '\xff\xd9' >>damaged.jpg
    ) || return 1
    local f=fixture
    "$kvmux" --rate 10 --audio $f/tone.wav "$dir/capture.avi" $f/empty.jpg $f/p1.jpg $f/p2.jpg $f/empty.jpg $f/p3.jpg $f/p4.jpg
    "$kvmux" --rate 10 "$dir/damaged.avi" $f/p1.jpg $f/p2.jpg $f/damaged.jpg $f/p4.jpg $f/damaged.jpg $f/p6.jpg
    "$kvmux" --rate 10 "$dir/refused.avi" $f/big.jpg $f/big.jpg
    "$kvmux" --rate 10 "$dir/misc/sampled.avi" $f/s422.jpg $f/s422.jpg $f/s422.jpg
    "$kvmux" --rate 10 --audio $f/tone.wav --audio $f/tone2.wav "$dir/tapes/2003/deep.avi" \
        $f/p1.jpg $f/p2.jpg $f/p3.jpg $f/p4.jpg $f/p5.jpg $f/p6.jpg
    "$kvmux" --rate 10 "$dir/tapes/UPPER.AVI" $f/p6.jpg $f/p5.jpg $f/p4.jpg
    ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 8 -c:v mjpeg -vtag 'JPG ' \
        -strict -1 -pix_fmt yuvj420p "$dir/tapes/ffmpeg.avi"
    echo "tape notes" >"$dir/tapes/notes.txt"
}
# The clips make_archive writes, as --out-dir names them.
archive_clips="capture damaged refused misc/sampled tapes/2003/deep tapes/UPPER tapes/ffmpeg"
