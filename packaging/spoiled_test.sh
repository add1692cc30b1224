#!/bin/bash
# packaging/check.sh fed Debian packages spoiled on purpose, each of which it
# must fail for its own fault:
#   packaging/spoiled_test.sh DIST HOST_BUILD WIN32_BUILD WIN64_BUILD
# - a file lintian only warns about (the copyright file writable by its
#   group: non-standard-file-perm, a warning and no error);
# - a package whose purge leaves a dangling symbolic link where the package
#   had one (/usr/bin/kvdec), and a dpkg record its install made (a
#   diversion): only an install as root finds them, so these cases also
#   fail when the check skips the install it should make as root.
# DIST holds the packages packaging/build.sh wrote; they are not changed.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 4 ] || { echo "usage: $0 DIST HOST_BUILD WIN32_BUILD WIN64_BUILD" >&2; exit 2; }
dist=$(realpath "$1")
builds=("$2" "$3" "$4")
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$2/CMakeCache.txt")
deb=kv5820_${version}_$arch.deb
# Where the spoiled purge leaves its link, and the link's target: only a link
# with this target is removed again here.
left=/usr/bin/kvdec
nowhere=/nonexistent/kv5820-spoiled-test
# The diversion the spoiled install makes and its purge leaves.
diverted=/nonexistent/kv5820-spoiled-test-diverted

work=$(mktemp -d "${TMPDIR:-/tmp}/kv5820-spoiled.XXXXXX")
cleanup() {
    if [ "$(readlink "$left" 2>/dev/null)" = "$nowhere" ]; then rm -f "$left"; fi
    if [ "$(id -u)" -eq 0 ] && dpkg-divert --list "$nowhere" | grep -q "to $diverted by kv5820"; then
        dpkg-divert --package kv5820 --no-rename --remove "$nowhere" >/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
# A step left out, with why: said, and noted for ./dev test's list
# ($KV_LEFT_OUT, when it keeps one).
left_out() { echo "$1"; [ -z "${KV_LEFT_OUT:-}" ] || echo "packages: $1" >>"$KV_LEFT_OUT"; }

# spoil NAME: unpacks the package into $work/NAME/root for the caller to
# change; pack NAME then builds it into $work/NAME/dist beside the zips.
spoil() {
    mkdir -p "$work/$1/dist"
    dpkg-deb -R "$dist/$deb" "$work/$1/root"
}
pack() {
    local zip
    for zip in "$dist"/*.zip; do ln -s "$zip" "$work/$1/dist/"; done
    dpkg-deb --root-owner-group -Zxz --build "$work/$1/root" "$work/$1/dist/$deb" >/dev/null
    (cd "$work/$1/dist" && sha256sum -- *.zip "$deb" >SHA256SUMS)
}
# check NAME FAULT...: the check fails the spoiled package NAME and names
# each FAULT (it goes on past a fault, so it must name every one).
check() {
    local log rc fault
    log=$("$source/packaging/check.sh" --debian-only "$work/$1/dist" "${builds[@]}" 2>&1) && rc=0 || rc=$?
    [ $rc -ne 0 ] || fail "$1: the check passes the spoiled package: $log"
    for fault in "${@:2}"; do
        grep -qF -- "$fault" <<<"$log" || fail "$1: the check does not say \"$fault\": $log"
    done
}
# A lintian warning alone, in a package lintian has nothing else against.
spoil warned
chmod 664 "$work/warned/root/usr/share/doc/kv5820/copyright"
pack warned
check warned "FAIL: lintian"
if [ "$(id -u)" -ne 0 ]; then
    left_out "not root: the purge that leaves a link and a dpkg record behind is not tried"
else
    # A purge that leaves a link where the package had one, and an install
    # that makes a dpkg record (a diversion) the purge leaves.
    spoil purged
    cat >"$work/purged/root/DEBIAN/postrm" <<POSTRM
#!/bin/sh
set -e
if [ "\$1" = purge ]; then
    ln -s $nowhere $left
fi
POSTRM
    cat >"$work/purged/root/DEBIAN/postinst" <<POSTINST
#!/bin/sh
set -e
if [ "\$1" = configure ]; then
    dpkg-divert --package kv5820 --no-rename --divert $diverted --add $nowhere >/dev/null
fi
POSTINST
    chmod 755 "$work/purged/root/DEBIAN/postrm" "$work/purged/root/DEBIAN/postinst"
    pack purged
    check purged "FAIL: $left is left after the package is removed" \
        "FAIL: dpkg records made while kv5820 was installed are left: diversion: diversion of $nowhere to $diverted by kv5820"
fi
[ $status -ne 0 ] || echo "spoiled packages: each fault found"
exit $status
