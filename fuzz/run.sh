#!/bin/sh
# Runs every fuzzer of a fuzz build directory (configured with clang and
# -DKV_FUZZ=ON) for a bounded time over a scratch copy of its seed corpus.
# A dictionary <name>.dict next to this script is used when present.
# Fails when a fuzzer finds a crash, a leak or a timeout.
#   fuzz/run.sh <build-dir> <seconds per fuzzer>
set -u
if [ $# -ne 2 ]; then
    echo "usage: $0 <build-dir> <seconds>" >&2
    exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kvfuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

found=0
failed=0
for fuzzer in "$build"/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    found=1
    name=$(basename "$fuzzer")
    name=${name#fuzz_}
    corpus="$work/$name/corpus"
    artifacts="$work/$name/artifacts"
    mkdir -p "$corpus" "$artifacts"
    if [ -d "$here/corpus/$name" ]; then
        cp -R "$here/corpus/$name/." "$corpus/"
    fi
    dict=""
    if [ -f "$here/$name.dict" ]; then
        dict="-dict=$here/$name.dict"
    fi
    echo "== $name: ${seconds}s"
    # What the seeds alone reach: a seed corpus that no longer matches its
    # harness's input layout shows here as a figure far below the usual.
    if [ -d "$here/corpus/$name" ]; then
        "$fuzzer" -runs=0 -rss_limit_mb=2048 "$here/corpus/$name" 2>&1 |
            sed -n 's/.*INITED \(cov: [0-9]* ft: [0-9]*\).*/seed coverage: \1/p'
    fi
    # shellcheck disable=SC2086
    if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            $dict -artifact_prefix="$artifacts/" "$corpus" > "$work/$name/log" 2>&1; then
        failed=1
        echo "!! $name found a fault:"
        tail -n 60 "$work/$name/log"
        for artifact in "$artifacts"/*; do
            [ -f "$artifact" ] || continue
            echo "-- $(basename "$artifact") (hex):"
            od -A x -t x1 "$artifact" | head -n 40
        done
    else
        grep -E '^stat::(number_of_executed_units|new_units_added)' "$work/$name/log"
    fi
done
if [ "$found" -eq 0 ]; then
    echo "no fuzzers in $build/fuzz (configure with clang and -DKV_FUZZ=ON)" >&2
    exit 1
fi
exit "$failed"
