#!/usr/bin/env bash
# Sets up a Debian 12 machine for `convert` and builds it.
#   scripts/setup.sh         install what is missing, build (Release), convert the bundled example
#   scripts/setup.sh --test  install what is missing, then build and run the whole test suite twice:
#                            Release, and AddressSanitizer + UndefinedBehaviorSanitizer; then build
#                            the fuzz targets with clang and run each for a minute (scripts/fuzz.sh).
#                            Warnings in src/ are errors in these builds.
# Safe to run again: installed packages and finished builds are reused.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$PWD
EXAMPLE=examples/interview_edit.xml
JOBS=$(nproc)

# What building the program and its manual page needs (libavformat-dev for its headers only: the
# library is loaded at run time).
BUILD_PACKAGES=(build-essential cmake pkg-config libexpat1-dev libpugixml-dev libcli11-dev libfmt-dev
                libpcre2-dev libgmp-dev libmpfr-dev libgsf-1-dev libavformat-dev help2man)
# What the test suite adds: GoogleTest, nlohmann-json, the sample checks (python3, xmllint, ffmpeg),
# the package check (man-db; dpkg-dev comes with build-essential) and the fuzz targets (clang).
TEST_PACKAGES=(libgtest-dev nlohmann-json3-dev python3 libxml2-utils ffmpeg man-db clang libclang-rt-14-dev)

install_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    echo "[setup] installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build <dir> <cmake options...>
build() {
    local dir=$1
    shift
    cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

run_tests() {
    build build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DCONVERT_WERROR=ON
    (cd build-release && ctest --output-on-failure -j "$JOBS")

    build build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONVERT_SANITIZE=ON -DBUILD_TESTING=ON -DCONVERT_WERROR=ON
    # Any sanitizer report ends the process with a failure, so the test fails.
    (cd build-sanitize &&
        ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --output-on-failure -j "$JOBS")

    # Each fuzz target for a minute on its seeds, so that none of them rots.
    CONVERT_WERROR=ON "$ROOT/scripts/fuzz.sh" all 60
    echo "[setup] all tests passed (Release and sanitizer builds, fuzz smoke runs)"
}

run_example() {
    build build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    local out=/tmp/convert-example/$(basename "${EXAMPLE%.*}").fcpxml
    echo "[setup] build-release/convert convert --json -i $EXAMPLE -o $out"
    build-release/convert convert --json -i "$EXAMPLE" -o "$out"
}

case "${1:-}" in
    --test) install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"; run_tests ;;
    "") install_packages "${BUILD_PACKAGES[@]}"; run_example ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac
