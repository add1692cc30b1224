#!/bin/bash
# Builds the release packages from built trees:
#   packaging/build.sh OUT HOST_BUILD WIN32_BUILD WIN64_BUILD
# into OUT:
#   kv5820-VERSION-windows.zip          the installer folder: the stripped DLLs
#                                       (the VfW codec and the Media Foundation
#                                       decoder, 32- and 64-bit) under the
#                                       names kv5820.inf copies, the
#                                       .inf, README.txt, SHA256SUMS.txt
#   kv5820-VERSION-windows-symbols.zip  the DLLs' debug information
#   kv5820_VERSION_ARCH.deb             the tools and their manual pages, the
#                                       library, the GStreamer plugin, the VLC
#                                       module
#   SHA256SUMS                          the three files above
# VERSION is the project version of the top CMakeLists.
set -euo pipefail
umask 022
source=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 4 ] || { echo "usage: $0 OUT HOST_BUILD WIN32_BUILD WIN64_BUILD" >&2; exit 2; }
mkdir -p "$1"
out=$(realpath "$1")
host=$(realpath "$2")
win32=$(realpath "$3")
win64=$(realpath "$4")
maintainer=${KV_MAINTAINER:-KV5820 maintainers <maintainers@kv5820.example>}

project_version() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"; }
version=$(project_version "$host")
[ -n "$version" ] || { echo "$0: no project version in $host/CMakeCache.txt" >&2; exit 1; }
for tree in "$win32" "$win64"; do
    [ "$(project_version "$tree")" = "$version" ] ||
        { echo "$0: $tree is not a build of version $version: reconfigure it" >&2; exit 1; }
done
for file in "$host/libkv5820.so" "$host/kvdec" "$host/kvmux" "$host/kvinfo" "$host/kvsample" \
    "$host/gst/libgstkv5820.so" "$host/vlc/libkv5820_plugin.so" "$win32/kv5820.dll" "$win64/kv5820.dll" \
    "$win32/kv5820mf.dll" "$win64/kv5820mf.dll"; do
    [ -f "$file" ] || { echo "$0: $file is not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kv5820-dist.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Every date in the packages is the last commit's, so the same tree gives the
# same bytes (help2man and dpkg-deb read SOURCE_DATE_EPOCH too).
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct 2>/dev/null || date +%s)}
stamp() { find "$@" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }
# A zip of FOLDER (in the work folder), its entries in a fixed order.
zip_folder() { # FOLDER ZIP
    stamp "$work/$1"
    (cd "$work" && find "$1" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$2")
}

# ---- Windows: the installer folder and the symbols beside it ----------------
name=kv5820-$version-windows
folder=$work/$name
symbols=$work/$name-symbols
mkdir -p "$folder" "$symbols"
# Splits a DLL into a stripped DLL (with a link to its debug file) and the
# debug file.
split_dll() { # TRIPLET DLL INSTALLER_NAME
    "$1-objcopy" --only-keep-debug "$2" "$symbols/$3.debug"
    "$1-strip" --strip-all -o "$folder/$3" "$2"
    (cd "$symbols" && "$1-objcopy" --add-gnu-debuglink="$3.debug" "$folder/$3")
    chmod 644 "$folder/$3" "$symbols/$3.debug"
}
# The names are those of [SourceDisksFiles] in kv5820.inf.
split_dll i686-w64-mingw32 "$win32/kv5820.dll" kv5820-x86.dll
split_dll x86_64-w64-mingw32 "$win64/kv5820.dll" kv5820-x64.dll
split_dll i686-w64-mingw32 "$win32/kv5820mf.dll" kv5820mf-x86.dll
split_dll x86_64-w64-mingw32 "$win64/kv5820mf.dll" kv5820mf-x64.dll
# The installer's own version is the release's.
sed "s|^DriverVer = .*|DriverVer = $(date -u -d "@$SOURCE_DATE_EPOCH" +%m/%d/%Y),$version.0|" \
    "$source/scripts/kv5820.inf" >"$folder/kv5820.inf"
# The readme quotes the DLL's version strings. Windows text: CRLF line ends.
rc_string() { sed -n "s/^ *VALUE \"$1\", \"\([^\"\\]*\).*/\1/p" "$source/resources/kv5820.rc"; }
sed -e "s/@VERSION@/$version/g" -e "s/@FILEVERSION@/$(rc_string FileVersion)/g" \
    -e "s/@PRODUCTVERSION@/$(rc_string ProductVersion)/g" -e 's/$/\r/' \
    "$source/packaging/windows-readme.txt" >"$folder/README.txt"
(cd "$folder" && sha256sum kv5820.inf kv5820-x86.dll kv5820-x64.dll kv5820mf-x86.dll kv5820mf-x64.dll \
    README.txt >SHA256SUMS.txt)
rm -f "$out/$name.zip" "$out/$name-symbols.zip"
zip_folder "$name" "$out/$name.zip"
zip_folder "$name-symbols" "$out/$name-symbols.zip"

# ---- Debian: kv5820_VERSION_ARCH.deb ---------------------------------------
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)
pkg=$work/debian/kv5820 # where dpkg-shlibdeps expects a package's files
private=usr/lib/$multiarch/kv5820
# GStreamer's system plugin folder; the plugin finds the codec library in
# kv5820/ beside it.
plugins=usr/lib/$multiarch/gstreamer-1.0
# VLC's plug-in folder for decoders; the module finds the codec library in
# kv5820/ three folders up. Files there trigger libvlc-bin's refresh of VLC's
# plug-in cache when the package is installed and when it is removed.
vlc_plugins=usr/lib/$multiarch/vlc/plugins/codec
doc=usr/share/doc/kv5820
install -d "$pkg/DEBIAN" "$pkg/usr/bin" "$pkg/$private" "$pkg/$plugins" "$pkg/$vlc_plugins" "$pkg/$doc/examples" \
    "$pkg/usr/share/man/man1"
# As dh_strip does: executables lose every symbol, the library those it does
# not export.
install -m 755 "$host/kvmux" "$host/kvsample" "$pkg/usr/bin/"
install -m 755 "$host/kvdec" "$host/kvinfo" "$pkg/$private/"
install -m 644 "$host/libkv5820.so" "$pkg/$private/"
install -m 644 "$host/gst/libgstkv5820.so" "$pkg/$plugins/"
install -m 644 "$host/vlc/libkv5820_plugin.so" "$pkg/$vlc_plugins/"
strip --remove-section=.comment --remove-section=.note \
    "$pkg/usr/bin/kvmux" "$pkg/usr/bin/kvsample" "$pkg/$private/kvdec" "$pkg/$private/kvinfo"
strip --remove-section=.comment --remove-section=.note --strip-unneeded \
    "$pkg/$private/libkv5820.so" "$pkg/$plugins/libgstkv5820.so" "$pkg/$vlc_plugins/libkv5820_plugin.so"
# kvdec and kvinfo load the codec from beside their executable file, so they
# live with the library in the package's private folder; /usr/bin holds links.
for tool in kvdec kvinfo; do
    ln -s "../lib/$multiarch/kv5820/$tool" "$pkg/usr/bin/$tool"
done

# Each tool's manual page is its own --help and --version, so the two cannot
# drift, with the examples of docs/man/TOOL.h2m (the manual's:
# README.md and docs/).
man_page() { # TOOL SUMMARY
    help2man -N -n "$2" --include="$source/docs/man/$1.h2m" -o "$work/$1.1" "$pkg/usr/bin/$1"
    gzip -9n <"$work/$1.1" >"$pkg/usr/share/man/man1/$1.1.gz"
    chmod 644 "$pkg/usr/share/man/man1/$1.1.gz"
}
man_page kvdec "decode 'JPG ', 'XJPG' and YUY2 clips through the KV5820 video decompressor"
man_page kvinfo "show what the KV5820 video decompressor answers when a host opens it"
man_page kvmux "pack JPEG or YUY2 frames and audio into an AVI clip"
man_page kvsample "write the KV5820 test pictures as JPEG frames"

install -m 644 "$source/samples/clip-352x288.avi" "$pkg/$doc/examples/"
install -m 644 "$source/packaging/copyright" "$pkg/$doc/copyright"
# A native package's changelog.
{
    printf 'kv5820 (%s) unstable; urgency=medium\n\n' "$version"
    printf '  * Release %s.\n\n' "$version"
    printf ' -- %s  %s\n' "$maintainer" "$(date -R -u -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$pkg/$doc/changelog.gz"
chmod 644 "$pkg/$doc/changelog.gz"

# Dependencies from the libraries the programs and the plugin link (FFmpeg,
# libpng, libturbojpeg, GStreamer's core and video libraries, VLC's core
# library, the C and C++ runtimes).
: >"$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O -e"$pkg/usr/bin/kvmux" -e"$pkg/$private/kvinfo" \
    -e"$pkg/usr/bin/kvsample" -e"$pkg/$private/kvdec" -e"$pkg/$private/libkv5820.so" \
    -e"$pkg/$plugins/libgstkv5820.so" -e"$pkg/$vlc_plugins/libkv5820_plugin.so" |
    sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "$0: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
cat >"$pkg/DEBIAN/control" <<CONTROL
Package: kv5820
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$pkg" | cut -f1)
Depends: $depends
Recommends: gstreamer1.0-plugins-good
Suggests: gstreamer1.0-libav, vlc-bin, vlc-plugin-base, vlc-plugin-video-output
Section: video
Priority: optional
Description: decoder for 'JPG ' and 'XJPG' video clips (KV5820 codec)
 The KV5820 video decompressor decodes JPEG-coded ('JPG ', 'XJPG') and
 packed YUY2 video frames into RGB or YUY2 bitmaps. This package holds
 the codec as a Linux library, its GStreamer element, its VLC module and
 its tools:
  kv5820dec a GStreamer decoder, with which players built on GStreamer
           (gst-play-1.0 and others) play such AVI clips;
  kv5820   a VLC 3.0 video decoder module, with which VLC plays them;
  kvdec    decodes AVI clips and single frames into PNG frames, a
           YUV4MPEG2 stream, an uncompressed AVI file or a Matroska
           file (FFV1, lossless; GStreamer players read it with
           gstreamer1.0-libav);
  kvmux    packs JPEG or YUY2 frames into an AVI clip;
  kvinfo   shows what the codec answers when it is opened;
  kvsample writes the bundled test pictures.
CONTROL
(cd "$pkg" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$pkg/DEBIAN/md5sums"
chmod 644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"
deb=kv5820_${version}_$arch.deb
stamp "$pkg"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$out/$deb" >/dev/null

(cd "$out" && sha256sum "$name.zip" "$name-symbols.zip" "$deb" >SHA256SUMS)
ls -l "$out/$name.zip" "$out/$name-symbols.zip" "$out/$deb" | awk '{print $5, $NF}'
