#!/usr/bin/env bash
# Reader and aaf2fcpxml timings on generated AAF files of growing size.
# Usage: bench/aaf_bench.sh [BUILD_DIR]   (needs the targets aaf_generate, aaf_read and convert)
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf "%8s %10s %12s %16s\n" clips "size(KB)" "read(ms)" "aaf2fcpxml(ms)"
for clips in 1000 2000 5000 10000; do
    file="$work/bench_$clips.aaf"
    "$build/tests/aaf/aaf_generate" "$clips" "$file"
    read_ms=$("$build/tests/aaf/aaf_read" "$file" 3)
    start=$(date +%s%N)
    "$build/convert" aaf2fcpxml -i "$file" -o "$work/out_$clips.fcpxml" > /dev/null
    end=$(date +%s%N)
    printf "%8d %10d %12s %16d\n" "$clips" $(( $(stat -c %s "$file") / 1024 )) "$read_ms" $(( (end - start) / 1000000 ))
done
