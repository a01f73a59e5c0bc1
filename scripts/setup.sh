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

PACKAGES=(build-essential cmake pkg-config libexpat1-dev libpugixml-dev libcli11-dev libfmt-dev libpcre2-dev
          libgmp-dev libmpfr-dev libgsf-1-dev libgtest-dev nlohmann-json3-dev libxml2-utils ffmpeg
          libavformat-dev clang libclang-rt-14-dev)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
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
    build build-release -DCMAKE_BUILD_TYPE=Release -DCONVERT_TESTS=ON -DCONVERT_WERROR=ON
    (cd build-release && ctest --output-on-failure -j "$JOBS")

    build build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONVERT_SANITIZE=ON -DCONVERT_TESTS=ON -DCONVERT_WERROR=ON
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
    build build-release -DCMAKE_BUILD_TYPE=Release -DCONVERT_TESTS=OFF
    local out=/tmp/convert-example/$(basename "${EXAMPLE%.*}").fcpxml
    echo "[setup] build-release/convert convert --json -i $EXAMPLE -o $out"
    build-release/convert convert --json -i "$EXAMPLE" -o "$out"
}

install_packages
case "${1:-}" in
    --test) run_tests ;;
    "") run_example ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac
