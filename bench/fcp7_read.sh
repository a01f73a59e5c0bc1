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
    "$build/src/fcp_xml/libfcp_xml.a" "$build/src/xml/libxmlio.a" "$build/src/otio/libotio.a" \
    "$build/src/convert/libconvert_errors.a" -lpugixml -lexpat -lfmt

now() { date +%s.%N; }
for n in "$@"; do
    xml="$work/clips-$n.xml"
    python3 "$root/bench/fcp7_generate.py" "$n" "$xml"
    "$work/fcp7_read" "$xml" | sed "s|$work/||"
    # The best of three runs of each, so that a cold cache does not decide.
    best_read=""; best_lint=""
    for run in 1 2 3; do
        t0=$(now); "$work/fcp7_read" "$xml" >/dev/null; t1=$(now)
        xmllint --noout -- "$xml"; t2=$(now)
        best_read=$(echo "$t0 $t1 $best_read" | awk '{d=$2-$1; if ($3=="" || d<$3) print d; else print $3}')
        best_lint=$(echo "$t1 $t2 $best_lint" | awk '{d=$2-$1; if ($3=="" || d<$3) print d; else print $3}')
    done
    echo "$n clips: reader process $best_read s (file read, one extra XML parse and the read), xmllint --noout $best_lint s"
done
