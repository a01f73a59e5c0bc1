#!/bin/sh
# Time of the FCPXML writer on synthetic timelines of growing size.
# Usage: bench/fcpx_write.sh [BUILD_DIR] [CLIPS...]
# BUILD_DIR is a configured build of this project (default build-release).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd)
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 1000 10000 100000

cmake --build "$build" --target fcpx_xml >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -I"$root/src" "$root/bench/fcpx_write.cpp" -o "$work/bench" \
    $(sh "$root/bench/link_libraries.sh" "$build")
"$work/bench" "$@"
