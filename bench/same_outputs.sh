#!/bin/bash
# Whether two builds of `convert` write the same files: converts every shared
# sample, generated FCP7 documents of both kinds (with media absent and with
# real media present) and documents with hostile clip names with REFERENCE and
# CANDIDATE, and compares OUT, OUT.raw, the JSON line and the --report file
# byte for byte (also with --mark-losses). Prints the differing cases; exit
# status 0 only when every output is the same.
# Usage: bench/same_outputs.sh REFERENCE CANDIDATE [SAMPLES_DIR]
# SAMPLES_DIR defaults to /work/shared/samples; needs python3, ffmpeg for the media.
set -u
ref=$(realpath "${1:?usage: same_outputs.sh REFERENCE CANDIDATE [SAMPLES_DIR]}")
new=$(realpath "${2:?usage: same_outputs.sh REFERENCE CANDIDATE [SAMPLES_DIR]}")
samples=${3:-/work/shared/samples}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/media" "$work/run"

# Generated documents: both kinds, media absent; the spread kind with its files present.
python3 "$root/bench/fcp7_generate.py" 3000 "$work/in/spread.xml"
python3 "$root/bench/fcp7_generate.py" 3000 "$work/in/dense.xml" --files 10 --clip-frames 5
python3 "$root/bench/fcp7_generate.py" 200 "$work/in/present.gen"
if command -v ffmpeg >/dev/null; then
    for w in 1000 1001 1002; do
        ffmpeg -v error -y -f lavfi -i "testsrc=size=${w}x720:rate=25" -t 0.2 "$work/media/m$w.mp4"
    done
fi
python3 - "$work" <<'PY'
import re, sys
work = sys.argv[1]
text = open(f"{work}/in/present.gen", encoding="utf-8").read()
# Files 0..9 point at three real media files, some sharing one; the rest stay absent.
for i in range(10):
    text = text.replace(f"file://localhost/bench/media/clip%20{i:05d}.mov", f"file://{work}/media/m{1000 + i % 3}.mp4")
# Four frame widths, so formats each gather present and absent files in their own order.
text = re.sub(r'(<file id="file-(\d+)">.*?<width>)1920(</width>)',
              lambda m: m.group(1) + str(1000 + int(m.group(2)) % 4) + m.group(3), text, flags=re.S)
open(f"{work}/in/present.xml", "w", encoding="utf-8").write(text)
# Hostile clip names: character references for tab, line feed and carriage
# return, raw tabs and line feeds, a C1 control, markup characters, an entity
# reference and bytes that are not UTF-8.
names = ["tab&#9;ref", "lf&#10;ref", "cr&#13;ref", "raw\ttab", "raw\nline", "crlf\r\nraw",
         "c1\u0085x", "&lt;&amp;&quot;&apos;&gt;", "  spaced  out  ", "\u00e9\u65e5\U0001f3ac"]
counter = iter(range(10**9))
def rename(m):
    return f"<clipitem{m.group(1)}>{m.group(2) or ''}<name>{names[next(counter) % len(names)]}</name>"
base = open(f"{work}/in/spread.xml", encoding="utf-8").read()
hostile = re.sub(r"<clipitem([^>]*)>(<masterclipid>[^<]*</masterclipid>)?<name>[^<]*</name>", rename, base, count=400)
open(f"{work}/in/hostile.xml", "w", encoding="utf-8").write(hostile)
raw = hostile.encode("utf-8").replace(b"<name>raw\ttab</name>", b"<name>bad\xff\xfebytes</name>", 3)
open(f"{work}/in/invalid-utf8.xml", "wb").write(raw)
PY

inputs=("$samples"/xmeml/* "$samples"/aaf/* "$samples"/fcpxml/* "$work"/in/*.xml)
# run BINARY INPUT DIR [OPTIONS...]: the outputs of one conversion, always at the same path.
run() {
    local bin=$1 input=$2 dest=$3; shift 3
    rm -rf "$work/run" && mkdir -p "$work/run" "$dest"
    (cd "$work/run" && "$bin" convert --json -i "$input" -o "$work/run/out.fcpxml" --report "$work/run/report.json" "$@" \
        >"$dest/json" 2>"$dest/stderr"; echo $? >"$dest/status")
    for f in out.fcpxml out.fcpxml.raw report.json; do
        [ -e "$work/run/$f" ] && cp "$work/run/$f" "$dest/$f"
    done
    [ -d "$work/run/out.fcpxml.media" ] && (cd "$work/run/out.fcpxml.media" && find . -type f -exec md5sum {} + | sort) \
        >"$dest/media"
    return 0
}
cases=0; differ=0
for input in "${inputs[@]}"; do
    [ -f "$input" ] || continue
    for mode in plain mark; do
        opts=(); [ $mode = mark ] && opts=(--mark-losses)
        cases=$((cases + 1))
        rm -rf "$work/a" "$work/b"
        run "$ref" "$input" "$work/a" "${opts[@]}"
        run "$new" "$input" "$work/b" "${opts[@]}"
        if ! diff -r "$work/a" "$work/b" >"$work/diff"; then
            differ=$((differ + 1))
            echo "DIFFERS ($mode): $input"; head -20 "$work/diff"
        fi
    done
done
echo "$cases conversions compared, $differ differ ($(ls "${inputs[@]}" | wc -l) inputs; reference $ref, candidate $new)"
[ $differ -eq 0 ]
