#!/bin/sh
# Time and peak memory of `convert zero-tc` on a generated FCPXML document,
# against one `xmllint --noout` parse of the same file.
# Usage: bench/zero_tc.sh [BUILD_DIR] [MEGABYTES]
# BUILD_DIR is a configured Release build of this project (default build).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mb=${2:-100}

cmake --build "$build" --target convert >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 "$root/bench/zero_tc_measure.cpp" -o "$work/measure"
in="$work/big.fcpxml"   # absolute paths: never read as options
out="$work/zeroed.fcpxml"
awk -v MB="$mb" -f "$root/bench/zero_tc_generate.awk" > "$in"
size=$(wc -c < "$in")

# The best of three runs of each, so that a busy machine decides less.
"$build/convert" zero-tc -i "$in" -o "$out"
for run in 1 2 3; do
    "$work/measure" "$build/convert" zero-tc -i "$in" -o "$out" >/dev/null 2>>"$work/zero_tc.txt"
    "$work/measure" xmllint --noout "$in" 2>>"$work/xmllint.txt"
done

awk -v size="$size" '
    FNR == 1 { file++ }
    file == 1 && (zt == "" || $1 < zt) { zt = $1; zm = $2 }
    file == 2 && (xt == "" || $1 < xt) { xt = $1; xm = $2 }
    END {
        mb = size / 1e6
        printf "input: %.1f MB\n", mb
        printf "zero-tc:         %.3f s, %.1f MB/s, peak %.1f MB (%.2fx the file)\n", zt, mb / zt, zm / 1e3, zm * 1e3 / size
        printf "xmllint --noout: %.3f s, %.1f MB/s, peak %.1f MB (%.2fx the file)\n", xt, mb / xt, xm / 1e3, xm * 1e3 / size
        printf "time ratio zero-tc / xmllint: %.2f\n", zt / xt
    }' "$work/zero_tc.txt" "$work/xmllint.txt"
