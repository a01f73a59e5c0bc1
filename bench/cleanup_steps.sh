#!/bin/sh
# Time of each timeline clean-up step on synthetic timelines of growing size.
# Usage: bench/cleanup_steps.sh [BUILD_DIR] [ITEMS...]
# BUILD_DIR is a configured build of this project (default build-release).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd)
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 10000 40000 160000

cmake --build "$build" --target cleanup_steps >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -I"$root/src" "$root/bench/cleanup_steps.cpp" -o "$work/bench" \
    $(sh "$root/bench/link_libraries.sh" "$build")
"$work/bench" "$@" 2>&1 | grep -v '^WARNING:root:'
