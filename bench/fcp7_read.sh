#!/bin/sh
# Time of reading generated FCP7 XML documents of growing size with the FCP7
# reader, against one `xmllint --noout` parse of the same file.
# Usage: bench/fcp7_read.sh [BUILD_DIR] [CLIPS...]
# BUILD_DIR is a configured Release build of this project (default build-release).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd)
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 1000 10000 100000

cmake --build "$build" --target fcp_xml >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -I"$root/src" "$root/bench/fcp7_read.cpp" -o "$work/fcp7_read" \
    $(sh "$root/bench/link_libraries.sh" "$build")

now() { date +%s.%N; }
for n in "$@"; do
    xml="$work/clips-$n.xml"  # an absolute path: never read as an option
    python3 "$root/bench/fcp7_generate.py" "$n" "$xml"
    # The best of three runs of each, so that a busy machine decides less.
    best_read=""; best_lint=""
    for run in 1 2 3; do
        line=$("$work/fcp7_read" "$xml")
        read_s=$(echo "$line" | sed 's/.*, read \([0-9.]*\) s.*/\1/')
        t0=$(now); xmllint --noout "$xml"; t1=$(now)
        best_read=$(echo "$read_s $best_read" | awk '{ if ($2 == "" || $1 < $2) print $1; else print $2 }')
        best_lint=$(echo "$t0 $t1 $best_lint" | awk '{ d = $2 - $1; if ($3 == "" || d < $3) print d; else print $3 }')
    done
    echo "$line" | sed "s|$work/||"
    echo "$n clips: read $best_read s, xmllint --noout $best_lint s, ratio $(echo "$best_read $best_lint" | awk '{ printf "%.2f", $1 / $2 }')"
done
