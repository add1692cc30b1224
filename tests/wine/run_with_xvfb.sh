#!/bin/bash
# Runs one Windows test program under Wine with a private X server (Xvfb), for
# the tests that need real windows, and takes the screenshot it asks for:
#   run_with_xvfb.sh win32|win64 screenshot.png program.exe [args...]
# The program gets a folder as its last argument. To be photographed it
# writes "x y width height" of a screen rectangle into shot.request there and
# waits for shot.done; the rectangle is then saved as screenshot.png.
set -euo pipefail
arch=$1
screenshot=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kv5820-xvfb.XXXXXX")
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 number <"$work/display"
export KV_WINE_DISPLAY=":$number"

mkdir "$work/shots"
rm -f "$screenshot"
(
    # Serves one screenshot request, for as long as the program runs.
    while [ ! -e "$work/shots/shot.request" ]; do
        [ -e "$work/finished" ] && exit 0
        sleep 0.1
    done
    read -r x y w h <"$work/shots/shot.request"
    import -display "$KV_WINE_DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage \
        "png:$screenshot" || echo "screenshot failed"
    touch "$work/shots/shot.done"
) &
watcher=$!

status=0
"$here/run_in_wine.sh" "$arch" "$@" "$work/shots" || status=$?
touch "$work/finished"
wait "$watcher" || true
if [ "$status" -eq 0 ] && [ ! -s "$screenshot" ]; then
    echo "no screenshot was taken"
    status=1
fi
exit $status
