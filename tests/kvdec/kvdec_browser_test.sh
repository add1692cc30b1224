#!/bin/bash
# kvdec's access copies in a real browser: Debian's Chromium, headless,
# driven by puppeteer-core (installed from the npm registry with the lock
# file beside this script; no browser is downloaded), plays the MP4 and the
# WebM from a page served on 127.0.0.1; the frame it presents at 1.5 s is
# compared with kvdec's picture of that frame, and the duration, size and
# frame rate must reach the page.
#   kvdec_browser_test.sh BUILD_DIR
# Exits 77 (skipped) when Chromium is missing or the npm registry cannot
# be reached.
set -uo pipefail
build=$(realpath "$1")
here=$(realpath "$(dirname "$0")")
kvdec=$build/kvdec
kvmux=$build/kvmux
# shellcheck source=SCRIPTDIR/../checks.sh
source "$here/../checks.sh"
enter_work_folder kvdec-browser-test

if [ ! -x /usr/bin/chromium ] || ! command -v npm >/dev/null; then
    echo "no /usr/bin/chromium or npm: skipped (./dev setup installs them)"
    exit 77
fi
mkdir node
cp "$here/browser/package.json" "$here/browser/package-lock.json" "$here/browser/play_copies.js" node/
if ! (cd node && npm ci --no-audit --no-fund --cache "$build/npm-cache" >npm.log 2>&1); then
    tail -5 node/npm.log
    echo "npm ci could not install puppeteer-core: skipped"
    exit 77
fi

# 30 frames at 10 frames/s with a tone; kvdec's pictures as raw RGB.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 30 -pix_fmt rgb24 p%02d.ppm
for f in p*.ppm; do cjpeg -baseline -quality 85 -outfile "${f%.ppm}.jpg" "$f"; done
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=16000:duration=3" -c:a pcm_s16le tone.wav
"$kvmux" --rate 10 --audio tone.wav clip.avi p*.jpg
mkdir site
"$kvdec" -q --mp4 site/copy.mp4 clip.avi
"$kvdec" -q --webm site/copy.webm clip.avi
"$kvdec" -q -o frames clip.avi
for f in frames/*.png; do
    ffmpeg -nostdin -v error -i "$f" -f rawvideo -pix_fmt rgb24 "site/$(basename "$f" .png).rgb"
done
check "kvdec wrote both copies and 30 pictures" eval '[ -s site/copy.mp4 ] && [ -s site/copy.webm ] && [ "$(ls site/*.rgb | wc -l)" -eq 30 ]'

# The page and the browser; node stops its server and Chromium on every exit
# (and is stopped itself if it overruns).
(cd node && exec timeout -k 5 120 node play_copies.js "$work/site" 1.5 copy.mp4 copy.webm) >results.jsonl 2>node.log
rc=$?
check "the browser test ran (exit $rc): $(tail -3 node.log)" [ "$rc" -eq 0 ]
cat results.jsonl

# Every field the page saw, checked.
python3 - results.jsonl <<'EOF' >checks.txt
import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    c = r["copy"]
    if r["copy"].endswith(".mp4") and r.get("error") and not r.get("canPlay"):
        # Debian's Chromium without H.264: said, the WebM still checked.
        print(f"note {c}: this Chromium does not play H.264 ({r['error']})")
        continue
    ok = lambda what, cond: print(("pass " if cond else "FAIL ") + f"{c}: {what}")
    ok(f"plays ({r.get('error')})", not r.get("error"))
    if r.get("error"):
        continue
    ok(f"duration 3 s ({r['duration']})", abs(r["duration"] - 3.0) < 0.05)
    ok(f"size 320x240 ({r['width']}x{r['height']})", (r["width"], r["height"]) == (320, 240))
    ok(f"frame rate 10 ({r['frameRate']})", r["frameRate"] and abs(r["frameRate"] - 10) < 0.01)
    ok(f"the frame presented at 1.5 s is frame 15 ({r['mediaTime']} s, frame {r['frame']})", r["frame"] == 15)
    p = r["psnr"]
    own = p.get(str(r["frame"]), 0)
    ok(f"the presented frame is kvdec's picture of it (PSNR {own} dB)", own >= 35)
    ok(f"and not its neighbours' ({p})", all(v < own for k, v in p.items() if k != str(r["frame"])))
EOF
cat checks.txt
while read -r verdict what; do
    check "$what" [ "$verdict" != FAIL ]
done < <(grep -E '^(pass|FAIL)' checks.txt)
check "the WebM was checked in the browser" grep -q '^pass copy.webm: plays' checks.txt
report
