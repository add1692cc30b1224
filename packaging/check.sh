#!/bin/bash
# Checks the release packages that packaging/build.sh wrote:
#   packaging/check.sh [--debian-only] DIST HOST_BUILD WIN32_BUILD WIN64_BUILD
# Windows: the zip's files and checksums, the DLLs stripped, the packages
# made again from DLLs built from scratch in a copy of the sources in another
# folder and compared byte for byte (reproducible), then the zip's
# folder installed from its own .inf into a throw-away 64-bit Wine prefix, the
# sample clip played through AVIFile by the 32-bit and the 64-bit test program
# and compared with kvdec's frames, and uninstalled.
# Debian: the package's files and dependencies (dpkg-deb, lintian when it is
# installed; a warning fails), the tools' manual pages (SYNOPSIS as --help
# gives it, EXAMPLES as the manual's, README.md and docs/), its tools, its
# GStreamer plugin and its VLC module run from an extracted copy (kept apart
# from an installed kv5820's plug-ins), and as root installed with apt, run
# from /usr/bin, GStreamer's system plugin folder and VLC's (its plug-in cache
# refreshed), the extracted copy run again beside it, and purged, leaving no
# file and no dpkg record behind. A kv5820 package already installed is left
# alone (the install step is skipped).
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
debian_only=
[ "${1:-}" != --debian-only ] || { debian_only=yes; shift; }
[ $# -eq 4 ] || { echo "usage: $0 [--debian-only] DIST HOST_BUILD WIN32_BUILD WIN64_BUILD" >&2; exit 2; }
dist=$(realpath "$1")
host=$(realpath "$2")
win32=$(realpath "$3")
win64=$(realpath "$4")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$host/CMakeCache.txt")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)
zip=$dist/kv5820-$version-windows.zip
deb=$dist/kv5820_${version}_$arch.deb
clip=$source/samples/clip-352x288.avi

work=$(mktemp -d "${TMPDIR:-/tmp}/kv5820-check.XXXXXX")
installed=
cleanup() {
    # An install this check made is undone whatever step failed.
    [ -z "$installed" ] || dpkg --purge kv5820 >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
# A step left out, with why: said, and noted for ./dev test's list
# ($KV_LEFT_OUT, when it keeps one).
left_out() { echo "$1"; [ -z "${KV_LEFT_OUT:-}" ] || echo "packages: $1" >>"$KV_LEFT_OUT"; }
status=0
fail() { echo "FAIL: $*"; status=1; }
same_lines() { # WHAT EXPECTED ACTUAL
    [ "$2" = "$3" ] || fail "$1 differ:"$'\n'"$(diff <(echo "$2") <(echo "$3") || true)"
}

(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "dist/SHA256SUMS does not match"

# ---- Windows -----------------------------------------------------------------
windows() {
echo "== $(basename "$zip")"
unzip -q "$zip" -d "$work/zip"
folder=$work/zip/kv5820-$version-windows
same_lines "the zip's files" "$(printf '%s\n' README.txt SHA256SUMS.txt kv5820-x64.dll kv5820-x86.dll kv5820.inf \
    kv5820mf-x64.dll kv5820mf-x86.dll | LC_ALL=C sort)" \
    "$(cd "$work/zip" && find . -type f | sed "s|^./kv5820-$version-windows/||" | LC_ALL=C sort)"
(cd "$folder" && sha256sum --quiet -c SHA256SUMS.txt) || fail "the zip's SHA256SUMS.txt does not match"
grep -q "^DriverVer = ../../....,$version.0\r\?$" "$folder/kv5820.inf" || fail "kv5820.inf does not carry version $version"
# Stripped, with the codec's one export and system imports still in place.
for dll in i686-w64-mingw32:kv5820-x86.dll x86_64-w64-mingw32:kv5820-x64.dll; do
    objdump=${dll%%:*}-objdump
    dll=$folder/${dll#*:}
    ! "$objdump" -h "$dll" | grep -q '\.debug_' || fail "$(basename "$dll") carries debug information"
    "$source/tests/wine/check_dll.sh" "$objdump" "$dll" >/dev/null || fail "$(basename "$dll"): exports or imports"
done
# The Media Foundation decoder: the four exports of a COM server.
for dll in i686-w64-mingw32:kv5820mf-x86.dll x86_64-w64-mingw32:kv5820mf-x64.dll; do
    objdump=${dll%%:*}-objdump
    dll=$folder/${dll#*:}
    ! "$objdump" -h "$dll" | grep -q '\.debug_' || fail "$(basename "$dll") carries debug information"
    "$source/tests/wine/check_dll.sh" "$objdump" "$dll" \
        "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer" \
        "kernel32.dll msvcrt.dll advapi32.dll ole32.dll mfplat.dll" >/dev/null ||
        fail "$(basename "$dll"): exports or imports"
done
same_lines "the symbols archive's files" "$(printf '%s\n' kv5820-x64.dll.debug kv5820-x86.dll.debug \
    kv5820mf-x64.dll.debug kv5820mf-x86.dll.debug | LC_ALL=C sort)" \
    "$(unzip -Z1 "$dist/kv5820-$version-windows-symbols.zip" | sed -n 's|^[^/]*/\(.\)|\1|p' | LC_ALL=C sort)"
# The same sources give the same packages wherever they are checked out: the
# sources copied into another folder (a path of another length), both DLLs
# built there from scratch (at another time), the packages made again from
# them, every byte the same.
local copy=$work/elsewhere/kv5820-checkout preset file
mkdir -p "$copy"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source" && git ls-files -z --cached --others --exclude-standard | tar -c --null --ignore-failed-read -T - -f -) |
        tar -x -C "$copy"
else
    tar -c -C "$source" --exclude=./build --exclude=./dist -f - . | tar -x -C "$copy"
fi
for preset in win32 win64; do
    (cd "$copy" && cmake --preset "$preset" >/dev/null &&
        CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} \
            cmake --build --preset "$preset" --target kv5820 kv5820mf >/dev/null) ||
        fail "the DLLs do not build in $copy/build/$preset"
done
"$source/packaging/build.sh" "$work/again" "$host" "$copy/build/win32" "$copy/build/win64" >/dev/null ||
    fail "the packages are not made again"
for file in "$(basename "$zip")" "kv5820-$version-windows-symbols.zip" "$(basename "$deb")"; do
    cmp "$dist/$file" "$work/again/$file" || fail "$file is not reproducible: made in another folder, its bytes differ"
done
KV_CLIPS=$clip "$source/tests/wine/run_playback.sh" win64 \
    "$win64/tests/wine/avifile_playback.exe:$win32/tests/wine/avifile_playback.exe" "$source" "$folder" ||
    fail "the Windows package does not install, play and uninstall"
}
[ -n "$debian_only" ] || windows

# ---- Debian --------------------------------------------------------------------
echo "== $(basename "$deb")"
private=usr/lib/$multiarch/kv5820
plugins=usr/lib/$multiarch/gstreamer-1.0
vlc_plugins=usr/lib/$multiarch/vlc/plugins
files=$(printf '%s\n' usr/bin/kvdec usr/bin/kvinfo usr/bin/kvmux usr/bin/kvsample \
    "$private/kvdec" "$private/kvinfo" "$private/libkv5820.so" "$plugins/libgstkv5820.so" \
    "$vlc_plugins/codec/libkv5820_plugin.so" \
    usr/share/doc/kv5820/changelog.gz usr/share/doc/kv5820/copyright usr/share/doc/kv5820/examples/clip-352x288.avi \
    usr/share/man/man1/kvdec.1.gz usr/share/man/man1/kvinfo.1.gz \
    usr/share/man/man1/kvmux.1.gz usr/share/man/man1/kvsample.1.gz | LC_ALL=C sort)
same_lines "the package's files" "$files" \
    "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)"
# kvdec and kvinfo in /usr/bin are plain links to their copies beside the library.
same_lines "the package's links" "$(printf '%s\n' "usr/bin/kvdec -> ../lib/$multiarch/kv5820/kvdec" \
    "usr/bin/kvinfo -> ../lib/$multiarch/kv5820/kvinfo")" \
    "$(dpkg-deb --fsys-tarfile "$deb" | tar -tv | sed -n 's|^l.* \./||p' | LC_ALL=C sort)"
[ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = "Package: kv5820 Version: $version Architecture: $arch " ] ||
    fail "the package's name, version or architecture is wrong"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libavformat libavcodec libavutil libpng16 libturbojpeg libc6 libstdc++6 libgstreamer1.0-0 \
    libgstreamer-plugins-base1.0-0 libvlccore9; do
    [[ ", $depends" == *", $lib"* ]] || fail "the package does not depend on $lib: $depends"
done
# Every output kvdec writes is named; GStreamer players need libav's FFV1
# decoder for its Matroska files.
description=$(dpkg-deb -f "$deb" Description)
for output in PNG YUV4MPEG2 AVI Matroska; do
    grep -qw "$output" <<<"$description" || fail "the package's description does not name $output: $description"
done
[[ "$(dpkg-deb -f "$deb" Recommends Suggests)" == *gstreamer1.0-libav* ]] ||
    fail "the package neither recommends nor suggests gstreamer1.0-libav"
# Without a video output plug-in cvlc shows no picture.
[[ "$(dpkg-deb -f "$deb" Recommends Suggests)" == *vlc-plugin-video-output* ]] ||
    fail "the package neither recommends nor suggests vlc-plugin-video-output"
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" || fail "lintian"
else
    left_out "lintian is not installed: not run"
fi

# Runs the packaged tools from ROOT/usr/bin, or through PATH when ROOT is
# empty: kvdec's version (once kvdec has --version) and the sample clip,
# frame for frame the build tree's.
run_tools() { # ROOT LABEL
    local bin=${1:+$1/usr/bin/} out=$work/frames-$2
    local tool
    for tool in kvdec kvinfo kvmux kvsample; do
        [ "$("${bin}$tool" --version | head -1)" = "$tool $version" ] || fail "$2: $tool --version does not say $version"
        grep -q "^Usage: $tool " <<<"$("${bin}$tool" --help)" || fail "$2: $tool --help gives no usage"
    done
    "${bin}kvdec" -q -o "$out" "$1/usr/share/doc/kv5820/examples/clip-352x288.avi" ||
        fail "$2: kvdec cannot decode the sample clip"
    diff -r "$work/frames-build" "$out" >/dev/null || fail "$2: kvdec's frames differ from the build tree's"
    "${bin}kvinfo" "$1/$private/libkv5820.so" >/dev/null || fail "$2: kvinfo cannot open the library"
    # Through the /usr/bin link, kvinfo finds the library beside its executable file.
    "${bin}kvinfo" >/dev/null || fail "$2: kvinfo without an argument does not find the library"
}
# The GStreamer plugin from ROOT's plugin folder, or from GStreamer's own
# search when ROOT is empty: gst-inspect-1.0 finds kv5820dec there, and it
# plays the sample clip with the codec library of the same package (paths
# compared as files: with a merged /usr, /lib and /usr/lib are one folder).
same_file() { [ -n "$1" ] && [ "$(realpath -e "$1")" = "$(realpath -e "$2")" ]; }
run_plugin() { # ROOT LABEL
    local -a env=(env -u GST_PLUGIN_PATH GST_REGISTRY="$work/registry-$2.bin" GST_DEBUG_NO_COLOR=1)
    [ -z "$1" ] || env+=(GST_PLUGIN_PATH="$1/$plugins" GST_PLUGIN_SYSTEM_PATH_1_0="$work/gst-system")
    local inspect log
    inspect=$("${env[@]}" gst-inspect-1.0 kv5820dec 2>&1) || fail "$2: gst-inspect-1.0 does not find kv5820dec: $inspect"
    same_file "$(sed -n 's/^ *Filename  *//p' <<<"$inspect")" "$1/$plugins/libgstkv5820.so" ||
        fail "$2: kv5820dec is not the package's plugin: $inspect"
    log=$("${env[@]}" GST_DEBUG=kv5820dec:4 gst-launch-1.0 filesrc \
        location="$1/usr/share/doc/kv5820/examples/clip-352x288.avi" ! avidemux ! kv5820dec ! fakesink 2>&1) ||
        fail "$2: kv5820dec cannot play the sample clip: $log"
    same_file "$(sed -n 's/.* codec loaded from //p' <<<"$log")" "$1/$private/libkv5820.so" ||
        fail "$2: kv5820dec does not load the package's codec library: $log"
    ! grep -q "^WARNING" <<<"$log" || fail "$2: kv5820dec warns: $log"
}
# The VLC module from ROOT's VLC plug-in folder, or from VLC's own when ROOT
# is empty: cvlc plays the sample clip to its end with it and the codec
# library of the same package. VLC's command line refuses root: as root, it
# runs as nobody.
run_vlc() { # ROOT LABEL
    local -a env=(env -u VLC_PLUGIN_PATH HOME="$work/vlc-home")
    [ -z "$1" ] || env+=(VLC_PLUGIN_PATH="$1/$vlc_plugins" LD_LIBRARY_PATH="$work/vlc-lib")
    [ "$(id -u)" -ne 0 ] || env=(runuser -u nobody -- "${env[@]}")
    local log
    log=$("${env[@]}" cvlc --play-and-exit --vout=dummy --aout=adummy -vv \
        "$1/usr/share/doc/kv5820/examples/clip-352x288.avi" 2>&1 </dev/null) ||
        fail "$2: cvlc cannot play the sample clip: $log"
    grep -q 'using video decoder module "kv5820"' <<<"$log" || fail "$2: VLC does not decode with kv5820: $log"
    grep -q 'EOF reached' <<<"$log" || fail "$2: cvlc does not play the sample clip to its end: $log"
    same_file "$(sed -n 's/.*kv5820 decoder debug: codec from \(.*\), .* into .*/\1/p' <<<"$log")" \
        "$1/$private/libkv5820.so" || fail "$2: kv5820 does not load the package's codec library: $log"
    ! grep -q 'kv5820 decoder \(warning\|error\)' <<<"$log" || fail "$2: kv5820 complains: $log"
}
# VLC's plug-in cache names the module (it holds plug-in paths as text).
vlc_cache_names_module() { grep -qa libkv5820_plugin.so "/$vlc_plugins/plugins.dat" 2>/dev/null; }
"$host/kvdec" -q -o "$work/frames-build" "$clip"
dpkg-deb -x "$deb" "$work/root"
# The extracted copy's plug-ins must be the ones GStreamer and VLC take, also
# when a kv5820 package is installed: its plug-ins are left out of the system
# folders these runs see (GST_PLUGIN_SYSTEM_PATH_1_0; for VLC a copy of
# libvlccore found first through LD_LIBRARY_PATH, beside a tree of links).
# shellcheck source=SCRIPTDIR/../tests/plugin_folders.sh
source "$source/tests/plugin_folders.sh"
gst_system_without_kv5820 "$work/gst-system" || fail "no GStreamer system plug-in folder"
vlc_lib_without_kv5820 "$work/vlc-lib" || fail "no libvlccore found for $(command -v vlc)"
# Every tool's manual page, as man renders it: the usage lines of the tool's
# --help under SYNOPSIS, each with its options, and an EXAMPLES section.
man_sections() { # PAGE: the rendered page, one line each, wide enough not to wrap; troff's complaints in $work/man-errors
    MANWIDTH=400 man -l "$1" 2>"$work/man-errors" | col -b | sed 's/^ *//; s/  */ /g'
}
for tool in kvdec kvinfo kvmux kvsample; do
    page=$work/root/usr/share/man/man1/$tool.1.gz
    [ -f "$page" ] || continue
    rendered=$(man_sections "$page")
    grep -q '^EXAMPLES$' <<<"$rendered" || fail "$tool(1) has no EXAMPLES section: $rendered"
    [ ! -s "$work/man-errors" ] || fail "$tool(1): man complains: $(cat "$work/man-errors")"
    synopsis=$(sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/{/^SYNOPSIS$/d;/^DESCRIPTION$/d;/^$/d;p}' <<<"$rendered")
    usage=$("$work/root/usr/bin/$tool" --help | sed -n '/^Usage: /,/^$/{/^$/d;s/^\(Usage:\| *or:\)\? *//;s/  */ /g;p}')
    same_lines "$tool(1)'s SYNOPSIS and its --help's usage" "$usage" "$synopsis"
    # Its examples are the manual's, README.md and docs/*.md (there run from
    # the build tree): each command on a line of its own, its words on the next.
    examples=$(sed -n '/^EXAMPLES$/,/^[A-Z][A-Z ]*$/p' <<<"$rendered" | grep "^$tool\( \|$\)" || true)
    [ -n "$examples" ] || fail "$tool(1) gives no example of $tool"
    while read -r example; do
        grep -qF -- "$example" <(sed 's|^ *build/host/||' "$source/README.md" "$source"/docs/*.md) ||
            fail "$tool(1)'s example is not in README.md or docs/*.md: $example"
    done <<<"$examples"
done
run_tools "$work/root" extracted
run_plugin "$work/root" extracted
# nobody reads the extracted copy and keeps VLC's files in the work folder.
mkdir "$work/vlc-home"
[ "$(id -u)" -ne 0 ] || { chmod -R a+rX "$work" && chown nobody "$work/vlc-home"; }
run_vlc "$work/root" extracted

if [ "$(id -u)" -ne 0 ]; then
    left_out "not root: the package is not installed"
# One install check at a time on a machine: another run's package is never
# taken for one installed before, nor purged under it.
elif ! { exec 9>/run/lock/kv5820-package-check && flock -w 600 9; }; then
    fail "another package check holds /run/lock/kv5820-package-check"
elif dpkg-query -W -f='${Status}' kv5820 2>/dev/null | grep -q 'ok installed'; then
    left_out "kv5820 is installed on this machine: the install check is skipped"
else
    # What dpkg keeps beside a package's own files; none of it may outlive the purge.
    dpkg_records() {
        dpkg-divert --list | LC_ALL=C sort | sed 's/^/diversion: /'
        dpkg-statoverride --list | LC_ALL=C sort | sed 's/^/stat override: /'
        update-alternatives --get-selections | sed 's/^/alternative: /'
        LC_ALL=C sort /var/lib/dpkg/triggers/File 2>/dev/null | sed 's/^/file trigger: /'
    }
    records_before=$(dpkg_records)
    installed=yes
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        -o DPkg::Lock::Timeout=120 "$deb" >/dev/null ||
        fail "apt cannot install the package"
    # kvdec found through PATH, as a user runs it.
    [ "$(command -v kvdec)" = /usr/bin/kvdec ] || fail "kvdec is not /usr/bin/kvdec on the PATH"
    run_tools "" installed
    run_plugin "" installed
    vlc_cache_names_module || fail "VLC's plug-in cache does not name the module after the install"
    run_vlc "" installed
    # The extracted copy is checked again beside the installed package: each
    # front end must still take the copy's codec, not the system's.
    run_tools "$work/root" "extracted, beside the installed package"
    run_plugin "$work/root" "extracted, beside the installed package"
    run_vlc "$work/root" "extracted, beside the installed package"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=120 kv5820 >/dev/null ||
        fail "apt cannot remove the package"
    installed=
    ! vlc_cache_names_module || fail "VLC's plug-in cache still names the module after the purge"
    ! dpkg-query -W kv5820 >/dev/null 2>&1 || fail "dpkg still knows kv5820"
    ! compgen -G "/var/lib/dpkg/info/kv5820.*" >/dev/null || fail "dpkg's records of kv5820 are left"
    left_records=$(LC_ALL=C comm -13 <(LC_ALL=C sort <<<"$records_before") <(dpkg_records | LC_ALL=C sort))
    [ -z "$left_records" ] || fail "dpkg records made while kv5820 was installed are left: $left_records"
    for path in $files "$private" usr/share/doc/kv5820; do
        if [ -e "/$path" ] || [ -L "/$path" ]; then fail "/$path is left after the package is removed"; fi
    done
fi
[ $status -eq 0 ] && echo "packages: ok"
exit $status
