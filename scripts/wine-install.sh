#!/bin/bash
# Installs the codec into a Wine prefix the way the Windows installer does
# (it runs kv5820.inf through Wine's setup API), or removes it again:
#   scripts/wine-install.sh install   [DLL32 [DLL64] | FOLDER]
#   scripts/wine-install.sh uninstall [FOLDER]
# The prefix is $WINEPREFIX (default ~/.wine). DLL32 defaults to
# build/win32/kv5820.dll, DLL64 to build/win64/kv5820.dll; a 64-bit prefix
# needs both, a 32-bit prefix only DLL32. FOLDER is an installer folder as
# the Windows package holds it (kv5820.inf with the DLLs beside it): its own
# .inf is run where it stands.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
action=${1:-}
dll32=$(realpath "${2:-$here/../build/win32/kv5820.dll}" 2>/dev/null || true)
dll64=$(realpath "${3:-$here/../build/win64/kv5820.dll}" 2>/dev/null || true)
export WINEDEBUG=${WINEDEBUG:--all}

case "$action" in
install | uninstall) ;;
*) echo "usage: $0 install [DLL32 [DLL64] | FOLDER] | uninstall [FOLDER]" >&2; exit 2 ;;
esac
[ "$action" = install ] && section=DefaultInstall || section=DefaultUninstall

prefix=${WINEPREFIX:-$HOME/.wine}
[ -d "$prefix" ] || wineboot -i >/dev/null 2>&1 || true
# The setup program must be native to the prefix, so that a 64-bit prefix runs
# the .inf's 64-bit sections (system32 then holds 64-bit programs).
loader=wine
if [ -d "$prefix/drive_c/windows/syswow64" ]; then
    arch=win64
    loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
else
    arch=win32
fi

# 128: no reboot prompt; 132 adds "ask if needed", which never arises here.
run_inf() {
    "$loader" "C:\\windows\\system32\\rundll32.exe" setupapi.dll,InstallHinfSection "$section" 128 "$(winepath -w "$1")"
    wineserver -w
    echo "$action: vidc.KP22 in $prefix ($arch)"
}
if [ -d "${2:-}" ]; then
    # As the package's README.txt says: from the folder, the .inf named
    # relative to it (a bare name would be looked for in Windows' inf folder).
    (cd "$2" && "$loader" rundll32 setupapi.dll,InstallHinfSection "$section" 128 '.\kv5820.inf')
    wineserver -w
    echo "$action: vidc.KP22 in $prefix ($arch), from $2"
    exit 0
fi

# The installer's folder: the .inf and the two DLLs under the names it expects.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$here/kv5820.inf" "$stage/"
if [ "$action" = install ]; then
    [ -f "$dll32" ] || { echo "$0: no 32-bit DLL (build the win32 preset or name it)" >&2; exit 1; }
    cp "$dll32" "$stage/kv5820-x86.dll"
    # The Media Foundation decoder is built beside each codec DLL.
    mf32=$(dirname "$dll32")/kv5820mf.dll
    [ -f "$mf32" ] || { echo "$0: no $mf32 beside the 32-bit DLL" >&2; exit 1; }
    cp "$mf32" "$stage/kv5820mf-x86.dll"
    if [ "$arch" = win64 ]; then
        [ -f "$dll64" ] || { echo "$0: no 64-bit DLL (build the win64 preset or name it)" >&2; exit 1; }
        cp "$dll64" "$stage/kv5820-x64.dll"
        mf64=$(dirname "$dll64")/kv5820mf.dll
        [ -f "$mf64" ] || { echo "$0: no $mf64 beside the 64-bit DLL" >&2; exit 1; }
        cp "$mf64" "$stage/kv5820mf-x64.dll"
    fi
fi
run_inf "$stage/kv5820.inf"
