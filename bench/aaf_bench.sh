#!/usr/bin/env bash
# Reader and aaf2fcpxml timings on generated AAF files of growing size, with the
# reader's share of the conversion and the number of read calls it makes on the
# compound file (by strace, when installed): the directory, sector tables and
# streams are read in runs of neighbouring sectors, not one sector at a time.
# Usage: bench/aaf_bench.sh [BUILD_DIR]   (needs the targets aaf_generate, aaf_read and convert)
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf "%8s %10s %10s %16s %10s %10s\n" clips "size(KB)" "read(ms)" "aaf2fcpxml(ms)" "read/conv" "preads"
for clips in 1000 2000 5000 10000; do
    file="$work/bench_$clips.aaf"
    "$build/tests/aaf/aaf_generate" "$clips" "$file"
    read_ms=$("$build/tests/aaf/aaf_read" "$file" 3)
    start=$(date +%s%N)
    "$build/convert" aaf2fcpxml -i "$file" -o "$work/out_$clips.fcpxml" > /dev/null
    end=$(date +%s%N)
    preads="-"
    if command -v strace >/dev/null; then
        preads=$(strace -f -c -e trace=pread64 "$build/tests/aaf/aaf_read" "$file" 1 2>&1 >/dev/null |
                 awk '$NF == "pread64" { print $4 }')
    fi
    conv_ms=$(( (end - start) / 1000000 ))
    printf "%8d %10d %10s %16d %10.2f %10s\n" "$clips" $(( $(stat -c %s "$file") / 1024 )) "$read_ms" "$conv_ms" \
        "$(echo "$read_ms $conv_ms" | awk '{ print $1 / ($2 > 0 ? $2 : 1) }')" "$preads"
done
