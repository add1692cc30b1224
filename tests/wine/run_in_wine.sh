#!/bin/bash
# Runs one Windows test program under Wine in a fresh, throw-away prefix of
# the given architecture, headless unless KV_WINE_DISPLAY names an X display:
#   run_in_wine.sh win32|win64 program.exe [args...]
# Arguments that name existing files are handed over as Windows paths.
set -euo pipefail
arch=$1
program=$2
shift 2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kv5820-wine-$arch.XXXXXX")
cleanup() {
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ -n "${KV_WINE_DISPLAY:-}" ]; then
    export DISPLAY=$KV_WINE_DISPLAY
else
    unset DISPLAY
fi
wineboot -i >/dev/null 2>&1 || true
if [ -n "${KV_WINE_DISPLAY:-}" ]; then
    # A private X server has no window manager: Wine draws the window frames.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
fi
args=()
for arg in "$@"; do
    if [ -e "$arg" ]; then arg=$(winepath -w "$arg" 2>/dev/null); fi
    args+=("$arg")
done
wine "$program" "${args[@]}"
