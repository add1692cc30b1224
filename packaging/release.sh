#!/bin/bash
# The release: clean builds of the host, win32 and win64 faces in
# build/release/, then the packages in dist/ (packaging/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
rm -rf build/release
# The Linux programs get Debian's hardening flags, as Debian's own packages.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
    CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
    cmake --preset host -B build/release/host >/dev/null
cmake --build build/release/host -j "$(nproc)" --target kv5820 kvdec kvmux kvinfo kvsample gstkv5820 kv5820_plugin
for preset in win32 win64; do
    cmake --preset "$preset" -B "build/release/$preset" >/dev/null
    cmake --build "build/release/$preset" -j "$(nproc)" --target kv5820
done
packaging/build.sh dist build/release/host build/release/win32 build/release/win64
