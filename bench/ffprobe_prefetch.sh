#!/bin/sh
# Probe time of N distinct media files, in process against the ffprobe program.
# Usage: bench/ffprobe_prefetch.sh [BUILD_DIR] [N] [MAX_IN_FLIGHT]
# BUILD_DIR is a configured build of this project (default build-release);
# needs ffmpeg and ffprobe on PATH.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd)
n=${2:-100}
in_flight=${3:-8}

cmake --build "$build" --target fcpx_values >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -I"$root/src" "$root/bench/ffprobe_prefetch.cpp" -o "$work/bench" \
    "$build/src/fcpx_xml/libfcpx_values.a" "$build/src/text/libtext.a" \
    "$build/src/base/libbase.a" "$build/src/otio/libotio.a" \
    $(pkg-config --libs libpcre2-8 gmpxx mpfr) -lfmt -ldl -pthread

# A few real clips of different sizes, copied to N distinct files.
for size in 1920x1080 1080x1920 1280x720; do
    ffmpeg -v error -y -f lavfi -i "testsrc=size=$size:rate=25" -t 0.2 "$work/$size.mp4"
done
i=0
set --
while [ "$i" -lt "$n" ]; do
    case $((i % 3)) in 0) src=1920x1080 ;; 1) src=1080x1920 ;; *) src=1280x720 ;; esac
    cp "$work/$src.mp4" "$work/clip$i.mp4"
    set -- "$@" "$work/clip$i.mp4"
    i=$((i + 1))
done
"$work/bench" "$in_flight" "$@"
