#!/bin/sh
# How media probing scales in `convert convert --json`: generated FCP7 XML
# documents whose clips use FILES distinct real media files (made with ffmpeg),
# against the same documents with media paths that do not exist (no probe).
# Every `ffprobe` run is logged through a wrapper on PATH, to show that a path
# is probed at most once however many clips use it, and only where a format
# still needs its name.
# Usage: bench/pipeline_probe.sh [BUILD_DIR] [FILES...]
# BUILD_DIR is a configured Release build of this project (default build-release);
# needs ffmpeg and ffprobe on PATH.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd)
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 50 100 200

cmake --build "$build" --target convert >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The wrapper logs the probed path (the last argument) and runs the real program.
real_ffprobe=$(command -v ffprobe)
mkdir "$work/bin" "$work/media"
cat >"$work/bin/ffprobe" <<EOF
#!/bin/sh
for last; do :; done
printf '%s\n' "\$last" >>"$work/probes.log"
exec "$real_ffprobe" "\$@"
EOF
chmod +x "$work/bin/ffprobe"

ffmpeg -v error -y -f lavfi -i "testsrc=size=1920x1080:rate=25" -t 0.2 "$work/sample.mp4"

now() { date +%s.%N; }
run() {  # run INPUT: seconds of one conversion
    t0=$(now)
    PATH="$work/bin:$PATH" "$build/convert" convert --json -i "$1" -o "$work/out.fcpxml" >"$work/json" 2>/dev/null
    t1=$(now)
    grep -q '"success": true' "$work/json" || { echo "conversion failed: $(cat "$work/json")" >&2; exit 1; }
    echo "$t0 $t1" | awk '{ printf "%.3f", $2 - $1 }'
}

# A document of FILES x 20 clips (the generator uses one file per 20 clips)
# whose media URLs point into the folder of real files ("file:///tmp/...": the
# probe reads a "file://localhost/" URL as a relative path, so such media are
# never found); with "distinct", every file also gets a frame width of its own,
# so that each needs a format, and a format name, of its own.
make_doc() {  # make_doc FILES missing|shared|distinct OUTPUT
    python3 "$root/bench/fcp7_generate.py" "$(($1 * 20))" "$3.gen"
    python3 - "$3.gen" "$3" "$2" "$work/media/" <<'PY'
import re, sys
source, target, mode, media = sys.argv[1:]
text = open(source, encoding="utf-8").read()
if mode != "missing":
    text = text.replace("file://localhost/bench/media/", "file://" + media)
if mode == "distinct":
    # Each full <file> definition is followed by its own <width>.
    text = re.sub(r'(<file id="file-(\d+)">.*?<width>)1920(</width>)',
                  lambda m: m.group(1) + str(1000 + int(m.group(2))) + m.group(3), text, flags=re.S)
open(target, "w", encoding="utf-8").write(text)
PY
    rm "$3.gen"
}

printf "%6s %6s %9s %12s %8s %12s %8s %9s %11s\n" files clips "none s" "shared s" probes \
    "distinct s" probes "distinct" "ms / probe"
for files in "$@"; do
    i=0
    while [ "$i" -lt "$files" ]; do
        cp "$work/sample.mp4" "$work/media/clip $(printf %05d "$i").mov"
        i=$((i + 1))
    done
    for mode in missing shared distinct; do make_doc "$files" "$mode" "$work/$mode.xml"; done
    base=$(run "$work/missing.xml")
    : >"$work/probes.log"
    shared=$(run "$work/shared.xml")
    shared_probes=$(wc -l <"$work/probes.log")
    : >"$work/probes.log"
    distinct=$(run "$work/distinct.xml")
    probes=$(wc -l <"$work/probes.log")
    paths=$(sort -u "$work/probes.log" | wc -l)
    echo "$files $base $shared $shared_probes $distinct $probes $paths" | awk '{
        printf "%6d %6d %9.3f %12.3f %8d %12.3f %8d %9d %11.1f\n", $1, $1 * 20, $2, $3, $4, $5, $6, $7,
            ($6 ? ($5 - $2) * 1000 / $6 : 0) }'
    rm -f "$work/media/"*
done
echo "probes: ffprobe runs; distinct: distinct paths among them; ms / probe: (distinct s - none s) / probes"
