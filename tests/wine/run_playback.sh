#!/bin/bash
# End to end under Wine: installs the codec into a fresh, throw-away prefix
# with scripts/wine-install.sh, plays every sample clip through AVIFile and
# compares the frames with kvdec's on the same arithmetic path, then
# uninstalls and checks that the codec is gone.
#   run_playback.sh win32|win64 PROGRAM.exe[:PROGRAM.exe...] SOURCE_DIR DLL32 [DLL64]
#   run_playback.sh win32|win64 PROGRAM.exe[:PROGRAM.exe...] SOURCE_DIR FOLDER
# FOLDER is an installer folder (the Windows package's kv5820.inf with its
# DLLs), installed from its own .inf. Each program plays the clips; in a
# 64-bit prefix a 32-bit program plays through the 32-bit DLL. KV_CLIPS
# names the clips (default: every sample clip).
# kvdec comes from SOURCE_DIR/build/host; without it the test is skipped (77).
set -euo pipefail
arch=$1
program=$2
source=$(realpath "$3")
dll32=$4
dll64=${5:-}
IFS=: read -r -a programs <<<"$program"
kvdec=$source/build/host/kvdec
if [ ! -x "$kvdec" ]; then
    echo "kvdec is not built ($kvdec): build the host preset first"
    exit 77
fi
if [ -d "$dll32" ]; then
    dll64= # the folder holds both
elif [ ! -f "$dll32" ] || { [ "$arch" = win64 ] && [ ! -f "$dll64" ]; }; then
    echo "a 64-bit prefix needs both DLLs: build the win32 preset first"
    exit 77
fi
# shellcheck source=SCRIPTDIR/wine_start.sh
source "$(dirname "$0")/wine_start.sh"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kv5820-play-$arch.XXXXXX")
work=$(mktemp -d "${TMPDIR:-/tmp}/kv5820-play-ref.XXXXXX")
cleanup() {
    show_wine_boot "$1"
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix" "$work"
}
trap 'cleanup $?' EXIT
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
boot_wine "$work/wineboot.log"
status=0
fail() { echo "FAIL: $*"; status=1; }

drivers32='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32'
registered() { # VIEW (32 or 64)
    wine reg query "$drivers32" /v vidc.KP22 "/reg:$1" 2>/dev/null | grep -q 'kv5820\.dll'
}
views=(32)
dirs=("$prefix/drive_c/windows/system32")
if [ "$arch" = win64 ]; then
    views=(32 64)
    dirs=("$prefix/drive_c/windows/system32" "$prefix/drive_c/windows/syswow64")
fi

"$source/scripts/wine-install.sh" install "$dll32" "$dll64"
for view in "${views[@]}"; do registered "$view" || fail "vidc.KP22 is not registered for $view-bit programs"; done
for dir in "${dirs[@]}"; do [ -f "$dir/kv5820.dll" ] || fail "no kv5820.dll in $dir"; done
# The Media Foundation decoder beside it: its file, its COM class and its
# entry in the video decoder category, in every view.
mft_class='{38E0840C-4A36-46D1-9C52-0398DDEDA741}'
mft_entry='HKLM\Software\Classes\MediaFoundation\Transforms\38e0840c-4a36-46d1-9c52-0398ddeda741'
mft_registered() { # VIEW
    wine reg query 'HKLM\Software\Classes\CLSID\'"$mft_class"'\InprocServer32' "/reg:$1" 2>/dev/null |
        grep -qi 'kv5820mf\.dll' && wine reg query "$mft_entry" "/reg:$1" >/dev/null 2>&1
}
for view in "${views[@]}"; do mft_registered "$view" || fail "the Media Foundation decoder is not registered for $view-bit programs"; done
for dir in "${dirs[@]}"; do [ -f "$dir/kv5820mf.dll" ] || fail "no kv5820mf.dll in $dir"; done
# The machine field of a PE file's header: 014c for x86, 8664 for x86-64.
pe_machine() {
    local at
    at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    od -An -tx2 -j$((at + 4)) -N2 "$1" | tr -d ' '
}
if [ "$arch" = win64 ]; then
    [ "$(pe_machine "$prefix/drive_c/windows/system32/kv5820.dll")" = 8664 ] || fail "system32 holds no 64-bit DLL"
    [ "$(pe_machine "$prefix/drive_c/windows/syswow64/kv5820.dll")" = 014c ] || fail "syswow64 holds no 32-bit DLL"
else
    [ "$(pe_machine "$prefix/drive_c/windows/system32/kv5820.dll")" = 014c ] || fail "system32 holds no 32-bit DLL"
fi

# Under Wine the processor reports MMX, so the DLL takes the fast path. First
# the compression manager takes the codec's proposal (16-bit RGB for these
# clips), then the program asks for 24- and 32-bit RGB.
clips=("$source"/samples/clip-*.avi)
[ -z "${KV_CLIPS:-}" ] || read -r -a clips <<<"$KV_CLIPS"
for clip in "${clips[@]}"; do
    name=$(basename "$clip" .avi)
    for format in rgb555 rgb24 rgb32; do
        "$kvdec" -q --path fast --format $format --avi "$work/$name-$format.avi" "$clip"
        wanted=()
        [ $format = rgb555 ] || wanted=("${format#rgb}")
        for exe in "${programs[@]}"; do
            bits=$([ "$(pe_machine "$exe")" = 8664 ] && echo 64 || echo 32)
            echo "== $name, $format, $bits-bit program"
            wine "$exe" "$(winepath -w "$clip")" "$(winepath -w "$work/$name-$format.avi")" "${wanted[@]}" ||
                fail "$name, $format, $bits-bit program: playback differs"
        done
    done
done

"$source/scripts/wine-install.sh" uninstall "${dll32:-}"
for view in "${views[@]}"; do registered "$view" && fail "vidc.KP22 is still registered for $view-bit programs"; done
for dir in "${dirs[@]}"; do [ -e "$dir/kv5820.dll" ] && fail "kv5820.dll is still in $dir"; done
for view in "${views[@]}"; do
    wine reg query 'HKLM\Software\Classes\CLSID\'"$mft_class" "/reg:$view" >/dev/null 2>&1 &&
        fail "the decoder's COM class is still registered for $view-bit programs"
    wine reg query "$mft_entry" "/reg:$view" >/dev/null 2>&1 &&
        fail "the decoder is still in Media Foundation's list for $view-bit programs"
done
for dir in "${dirs[@]}"; do [ -e "$dir/kv5820mf.dll" ] && fail "kv5820mf.dll is still in $dir"; done
clip=$source/samples/clip-320x240-restart.avi
echo "== after uninstall"
for exe in "${programs[@]}"; do
    wine "$exe" "$(winepath -w "$clip")" --expect-no-codec || fail "the codec still plays after uninstall ($exe)"
done
[ $status -eq 0 ] && echo "playback, install and uninstall: ok"
exit $status
