# shellcheck shell=bash
# Sourced by the tests and the package check that start GStreamer or VLC on
# a kv5820 element or module of their own: the system's plug-in folders
# without an installed kv5820's, so that only the copy under test is found.

# Makes FOLDER: links to every GStreamer system plug-in but kv5820's, for
# GST_PLUGIN_SYSTEM_PATH_1_0 (the folder of GStreamer's own core elements).
gst_system_without_kv5820() { # FOLDER
    local system file
    system=$(gst-inspect-1.0 coreelements 2>/dev/null | sed -n 's/^ *Filename  *//p')
    system=$(dirname "$system")
    [ -d "$system" ] || { echo "no GStreamer system plug-in folder found" >&2; return 1; }
    mkdir -p "$1"
    for file in "$system"/*; do
        [ "$(basename "$file")" = libgstkv5820.so ] || ln -s "$file" "$1/"
    done
}

# Makes FOLDER: a copy of VLC's libvlccore beside a copy of VLC's own folder
# (vlc/ beside libvlccore) whose plug-ins are links to all but kv5820's. VLC
# reads the plug-ins in that folder before VLC_PLUGIN_PATH and finds the
# folder from where libvlccore is; with FOLDER first in LD_LIBRARY_PATH, VLC
# and libvlc programs load the copy. VLC's plug-in cache comes along: it names
# plug-ins by path, and a plug-in it names that is not there is not loaded.
vlc_lib_without_kv5820() { # FOLDER
    local core entry folder file
    core=$(ldd "$(command -v vlc || echo vlc)" 2>/dev/null |
        sed -n 's/^\s*\(libvlccore\.so[.0-9]*\) => \(\S*\).*/\2/p' || true)
    [ -f "$core" ] || { echo "no libvlccore found for $(command -v vlc)" >&2; return 1; }
    mkdir -p "$1/vlc/plugins"
    cp "$core" "$1/"
    for entry in "$(dirname "$core")/vlc"/*; do
        [ "$(basename "$entry")" = plugins ] || ln -s "$entry" "$1/vlc/"
    done
    for entry in "$(dirname "$core")/vlc/plugins"/*; do
        if [ -d "$entry" ]; then
            folder=$1/vlc/plugins/$(basename "$entry")
            mkdir "$folder"
            for file in "$entry"/*; do
                [ "$(basename "$file")" = libkv5820_plugin.so ] || ln -s "$file" "$folder/"
            done
        else
            ln -s "$entry" "$1/vlc/plugins/"
        fi
    done
}
