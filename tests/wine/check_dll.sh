#!/bin/bash
# Checks a built codec DLL: it exports the undecorated name DriverProc and
# imports nothing but system DLLs (the language runtimes are linked in).
#   check_dll.sh objdump kv5820.dll
set -euo pipefail
objdump=$1
dll=$2
dump=$("$objdump" -p "$dll")
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^\s+\[ *[0-9]+\]' || true)
if ! printf '%s\n' "$exports" | grep -qE '\]\s+DriverProc$'; then
    echo "DriverProc is not exported undecorated:"; printf '%s\n' "$exports"; exit 1
fi
if [ "$(printf '%s\n' "$exports" | wc -l)" -ne 1 ]; then
    echo "unexpected exports:"; printf '%s\n' "$exports"; exit 1
fi
status=0
while read -r name; do
    case "${name,,}" in
    kernel32.dll | user32.dll | winmm.dll | msvcrt.dll | gdi32.dll) echo "imports $name" ;;
    *) echo "imports non-system DLL $name"; status=1 ;;
    esac
done < <(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p')
exit $status
