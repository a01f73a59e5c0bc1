#!/bin/sh
# End-to-end time and peak memory of `convert convert --json` on generated FCP7
# XML documents of growing size, against one `xmllint --noout` parse of the
# same file, on both kinds of document: "spread" (a file per 20 clips of 75
# frames) and "dense" (many 5-frame clips of 10 files). The media paths do not
# exist, so nothing is probed.
# Usage: [REFERENCE=CONVERT] bench/pipeline.sh [BUILD_DIR] [CLIPS...]
# BUILD_DIR is a configured Release build of this project (default build-release).
# With REFERENCE (another build's `convert`, e.g. main's), that program runs
# in turn with this one on the same files, and its time, peak and the ratio of
# the two times are printed beside them.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd)
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 1000 10000 100000

cmake --build "$build" --target convert >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# The smaller of two numbers ("" counts as none).
min() { echo "$1 $2" | awk '{ if ($2 == "" || $1 < $2) print $1; else print $2 }'; }

reference=${REFERENCE:-}
printf "%6s %8s %9s %11s %11s %7s %10s %8s" kind clips "input MB" "convert s" "xmllint s" ratio "peak MB" "peak/in"
[ -z "$reference" ] && echo || printf " %9s %10s %9s\n" "ref s" "ref peak MB" "this/ref"
for kind in spread dense; do
for n in "$@"; do
    xml="$work/clips-$n.xml"  # absolute paths: never read as options
    out="$work/out-$n.fcpxml"
    case $kind in
        spread) python3 "$root/bench/fcp7_generate.py" "$n" "$xml" ;;
        dense) python3 "$root/bench/fcp7_generate.py" "$n" "$xml" --files 10 --clip-frames 5 ;;
    esac
    size=$(stat -c %s "$xml")
    # The best of three runs of each, so that a busy machine decides less.
    best_convert=""; best_lint=""; best_ref=""; peak_kb=0; ref_kb=0
    for run in 1 2 3; do
        if [ -n "$reference" ]; then
            t0=$(now)
            /usr/bin/time -f %M -o "$work/rss" "$reference" convert --json -i "$xml" -o "$out" --no-keep-raw \
                >"$work/json" 2>/dev/null
            t1=$(now)
            grep -q '"success": true' "$work/json" || { echo "reference conversion of $n clips failed"; exit 1; }
            best_ref=$(min "$(echo "$t0 $t1" | awk '{ print $2 - $1 }')" "$best_ref")
            ref_kb=$(cat "$work/rss")
        fi
        t0=$(now)
        /usr/bin/time -f %M -o "$work/rss" "$build/convert" convert --json -i "$xml" -o "$out" --no-keep-raw \
            >"$work/json" 2>/dev/null
        t1=$(now)
        grep -q '"success": true' "$work/json" || { echo "conversion of $n clips failed: $(cat "$work/json")"; exit 1; }
        best_convert=$(min "$(echo "$t0 $t1" | awk '{ print $2 - $1 }')" "$best_convert")
        peak_kb=$(cat "$work/rss")
        t0=$(now); xmllint --noout "$xml"; t1=$(now)
        best_lint=$(min "$(echo "$t0 $t1" | awk '{ print $2 - $1 }')" "$best_lint")
    done
    echo "$kind $n $size $best_convert $best_lint $peak_kb" >>"$work/results"
    echo "$kind $n $size $best_convert $best_lint $peak_kb" | awk '{ printf "%6s %8d %9.1f %11.3f %11.3f %7.2f %10.1f %8.2f",
        $1, $2, $3 / 1e6, $4, $5, $4 / $5, $6 / 1024, $6 * 1024 / $3 }'
    if [ -z "$reference" ]; then echo; else
        echo "$best_ref $ref_kb $best_convert" | awk '{ printf " %9.3f %10.1f %9.2f\n", $1, $2 / 1024, $3 / $1 }'
    fi
done
done
# Linear growth: the time of the largest run against the one ten times smaller.
awk '{ t[$1 " " $2] = $4 } END { for (k in t) { split(k, p, " "); small = p[1] " " p[2] / 10
    if (small in t) printf "%s: %d clips take %.2fx the time of %d clips\n", p[1], p[2], t[k] / t[small], p[2] / 10 } }' \
    "$work/results"
