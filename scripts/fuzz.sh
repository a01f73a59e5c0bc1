#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them.
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]   one target for SECONDS
#   scripts/fuzz.sh all SECONDS [libFuzzer options...]      each target in turn, SECONDS each
# TARGET is one of: aaf fcp7_pipeline postfix zero_tc.
# Seeds are read in place: fuzz/seeds/TARGET and the matching folder of the
# shared samples ($CONVERT_SAMPLES_DIR, by default ../shared/samples, used when
# present). New inputs go to build-fuzz/corpus/TARGET, findings (crash-*,
# leak-*, timeout-*, oom-*) to build-fuzz/findings/TARGET/; a finding ends the
# run with a non-zero status. JOBS sets the build's parallelism (default: all
# processors); CONVERT_WERROR=ON makes warnings in src/ errors, as in CI. Needs
# Debian's clang and libclang-rt-14-dev.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build-fuzz
SAMPLES=${CONVERT_SAMPLES_DIR:-$ROOT/../shared/samples}
TARGETS=(aaf fcp7_pipeline postfix zero_tc)
declare -A SAMPLE_FOLDER=([aaf]=aaf [fcp7_pipeline]=xmeml [postfix]=fcpxml [zero_tc]=fcpxml)

usage() {
    echo "usage: $0 all|aaf|fcp7_pipeline|postfix|zero_tc SECONDS [libFuzzer options...]" >&2
    exit 2
}

[ $# -ge 2 ] || usage
WHICH=$1
SECONDS_EACH=$2
shift 2
if [ "$WHICH" = all ]; then
    SELECTED=("${TARGETS[@]}")
elif [ -n "${SAMPLE_FOLDER[$WHICH]+set}" ]; then
    SELECTED=("$WHICH")
else
    usage
fi

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONVERT_FUZZ=ON \
    -DCONVERT_SANITIZE=ON -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DCONVERT_WERROR="${CONVERT_WERROR:-OFF}" \
    >/dev/null
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target "${SELECTED[@]/%/_fuzz}"

for target in "${SELECTED[@]}"; do
    corpus=$BUILD/corpus/$target
    findings=$BUILD/findings/$target
    mkdir -p "$corpus" "$findings"
    seeds=()
    for dir in "$ROOT/fuzz/seeds/$target" "$SAMPLES/${SAMPLE_FOLDER[$target]}"; do
        [ -d "$dir" ] && seeds+=("$dir")
    done
    options=(-max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=2048 -artifact_prefix="$findings/"
             -print_final_stats=1)
    [ "$target" = aaf ] || options+=(-dict="$ROOT/fuzz/xml.dict")
    echo "[fuzz] $target for ${SECONDS_EACH}s on ${seeds[*]:-no seeds}"
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
        "$BUILD/fuzz/${target}_fuzz" "${options[@]}" "$@" "$corpus" "${seeds[@]}"
done
