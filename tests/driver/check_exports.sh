#!/bin/bash
# Checks the host library's dynamic symbol table: the functions it defines
# are exactly the given names. Weak and unique symbols (W, V, u: template
# code of the standard library a build did not inline, as UBSan's does) are
# no entries of ours and are left out.
#   check_exports.sh nm libkv5820.so "Name1 Name2 ..."
set -euo pipefail
nm=$1
library=$2
wanted=$(printf '%s\n' $3 | LC_ALL=C sort)
defined=$("$nm" -D --defined-only "$library" | awk '$(NF - 1) !~ /^[WVu]$/ { print $NF }' | LC_ALL=C sort)
if [ "$defined" != "$wanted" ]; then
    echo "$library exports:"; printf '%s\n' "$defined"
    echo "wanted:"; printf '%s\n' "$wanted"
    exit 1
fi
echo "$library exports $(printf '%s ' $defined)"
