#!/bin/bash
# Runs one Windows test program under Wine in a fresh, throw-away prefix of
# the given architecture, headless unless KV_WINE_DISPLAY names an X display:
#   run_in_wine.sh win32|win64 program.exe [args...]
# Arguments that name existing files are handed over as Windows paths.
set -euo pipefail
arch=$1
program=$2
shift 2
# shellcheck source=SCRIPTDIR/wine_start.sh
source "$(dirname "$0")/wine_start.sh"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kv5820-wine-$arch.XXXXXX")
boot_log=$(mktemp "${TMPDIR:-/tmp}/kv5820-wineboot.XXXXXX")
cleanup() {
    show_wine_boot "$1"
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix" "$boot_log"
}
trap 'cleanup $?' EXIT
# Wine's error messages on (its fixme notes off): a program that fails at
# start says why.
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=fixme-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ -n "${KV_WINE_DISPLAY:-}" ]; then
    export DISPLAY=$KV_WINE_DISPLAY
else
    unset DISPLAY
fi
boot_wine "$boot_log"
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
