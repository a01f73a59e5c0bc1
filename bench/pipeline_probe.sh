#!/bin/sh
# What media probing adds to `convert convert --json`: generated FCP7 XML
# documents whose clips use FILES distinct real media files (made with ffmpeg),
# each file with a frame width of its own so that each needs a format, and a
# format name, of its own; against the same documents with media paths that do
# not exist (no probe, and libavformat is never loaded). Target: at most 5 ms
# per distinct media file beyond the time without media.
# Usage: [REFERENCE=CONVERT] bench/pipeline_probe.sh [BUILD_DIR] [FILES...]
# BUILD_DIR is a configured Release build of this project (default build-release);
# needs ffmpeg on PATH. With REFERENCE (another build's `convert`, e.g. main's),
# that program converts the same documents in turn, and its times are printed beside.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd)
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 100

cmake --build "$build" --target convert >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/media"
ffmpeg -v error -y -f lavfi -i "testsrc=size=1920x1080:rate=25" -t 0.2 "$work/sample.mp4"

now() { date +%s.%N; }
min() { echo "$1 $2" | awk '{ if ($2 == "" || $1 < $2) print $1; else print $2 }'; }
run() {  # run INPUT [PROGRAM]: seconds of the best of three conversions
    best=""
    for i in 1 2 3; do
        t0=$(now)
        "${2:-$build/convert}" convert --json -i "$1" -o "$work/out.fcpxml" >"$work/json" 2>/dev/null
        t1=$(now)
        grep -q '"success": true' "$work/json" || { echo "conversion failed: $(cat "$work/json")" >&2; exit 1; }
        best=$(min "$(echo "$t0 $t1" | awk '{ print $2 - $1 }')" "$best")
    done
    echo "$best"
}

# A document of FILES x 20 clips (the generator uses one file per 20 clips);
# "present" points its media URLs into the folder of real files.
make_doc() {  # make_doc FILES missing|present OUTPUT
    python3 "$root/bench/fcp7_generate.py" "$(($1 * 20))" "$3.gen"
    python3 - "$3.gen" "$3" "$2" "$work/media/" <<'PY'
import re, sys
source, target, mode, media = sys.argv[1:]
text = open(source, encoding="utf-8").read()
if mode == "present":
    text = text.replace("file://localhost/bench/media/", "file://" + media)
# Each full <file> definition is followed by its own <width>.
text = re.sub(r'(<file id="file-(\d+)">.*?<width>)1920(</width>)',
              lambda m: m.group(1) + str(1000 + int(m.group(2))) + m.group(3), text, flags=re.S)
open(target, "w", encoding="utf-8").write(text)
PY
    rm "$3.gen"
}

reference=${REFERENCE:-}
printf "%6s %6s %10s %10s %7s %11s" files clips "absent s" "present s" ratio "ms / file"
[ -z "$reference" ] && echo || printf " %12s %13s\n" "ref absent s" "ref present s"
for files in "$@"; do
    i=0
    while [ "$i" -lt "$files" ]; do
        cp "$work/sample.mp4" "$work/media/clip $(printf %05d "$i").mov"
        i=$((i + 1))
    done
    for mode in missing present; do make_doc "$files" "$mode" "$work/$mode.xml"; done
    absent=$(run "$work/missing.xml")
    present=$(run "$work/present.xml")
    grep -c 'name="FFVideoFormat' "$work/out.fcpxml" >"$work/named" || true
    echo "$files $absent $present" | awk '{
        printf "%6d %6d %10.3f %10.3f %7.2f %11.2f", $1, $1 * 20, $2, $3, $3 / $2, ($3 - $2) * 1000 / $1 }'
    if [ -n "$reference" ]; then
        printf " %12.3f %13.3f" "$(run "$work/missing.xml" "$reference")" "$(run "$work/present.xml" "$reference")"
    fi
    echo "   ($(cat "$work/named") formats named)"
    rm -f "$work/media/"*
done
