#!/bin/bash
# Checks a built DLL: it exports exactly the given undecorated names (by
# default DriverProc alone) and imports nothing but the given system DLLs
# (the language runtimes are linked in).
#   check_dll.sh objdump kv5820.dll ["Export1 Export2 ..." ["a.dll b.dll ..."]]
set -euo pipefail
objdump=$1
dll=$2
wanted=${3:-DriverProc}
allowed=${4:-kernel32.dll user32.dll winmm.dll msvcrt.dll gdi32.dll}
dump=$("$objdump" -p "$dll")
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^\s+\[ *[0-9]+\]' || true)
count=0
for name in $wanted; do
    if ! printf '%s\n' "$exports" | grep -qE "\]\s+$name\$"; then
        echo "$name is not exported undecorated:"; printf '%s\n' "$exports"; exit 1
    fi
    count=$((count + 1))
done
if [ "$(printf '%s\n' "$exports" | wc -l)" -ne "$count" ]; then
    echo "unexpected exports:"; printf '%s\n' "$exports"; exit 1
fi
status=0
while read -r name; do
    if [[ " ${allowed,,} " == *" ${name,,} "* ]]; then
        echo "imports $name"
    else
        echo "imports non-system DLL $name"; status=1
    fi
done < <(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p')
exit $status
