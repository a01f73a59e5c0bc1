#!/usr/bin/env python3
"""Converts every shared xmeml and AAF sample, measures each result with the
timeline fidelity meter and checks the figures of each category against the
tables below; also checks the shape of every raw document: nothing in a spine
carries `lane`, every format has a frame duration, and the project's spine
stands on the sequence's frame grid.

Exit status 0 when every figure holds, 1 when one does not, 77 (skipped) when
the samples, the meter or xmllint are missing."""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from fractions import Fraction

SKIPPED = 77

# The least number of matched items per category and metric (the meter's
# `matched`); "all" requires every expected item. Raise a figure when a change
# achieves more, never lower one.
AT_LEAST = {
    "xmeml": {
        "converted": 35,
        "clips_present": 4116,
        "clips_placed": 4116,
        "clips_source": 3958,
        "transitions": "all",
        "markers": "all",
        # Nested sequences that hold one take on an enabled and on a muted pair of
        # tracks: the meter pairs all four channels with one output clip, so the
        # 24 muted ones count as enabled although the output mutes them.
        "disabled": 414,
        "speed": 71,
        "frame_rate": 35,
        "dtd_valid": 35,
    },
    "aaf": {
        "converted": "all",
        "clips_present": 434,
        "clips_placed": 418,
        "clips_source": 402,
        "transitions": "all",
        "markers": 24,
        "disabled": "all",
        "speed": 29,
        "frame_rate": 73,
        "dtd_valid": "all",
    },
}

# Faults of the raw documents' shape, counted over every sample: none allowed.
SHAPE_FAULTS = ("lane on a spine child", "format without frame duration", "spine element off the frame grid")


def time_value(text):
    if not text:
        return Fraction(0)
    return Fraction(text[:-1] if text.endswith("s") else text)


def shape_faults(raw_path):
    """Counts of SHAPE_FAULTS in one raw document."""
    faults = dict.fromkeys(SHAPE_FAULTS, 0)
    root = ET.parse(raw_path).getroot()
    formats = {}
    for fmt in root.iter("format"):
        if not fmt.get("frameDuration"):
            faults["format without frame duration"] += 1
        else:
            formats[fmt.get("id")] = time_value(fmt.get("frameDuration"))
    for spine in root.iter("spine"):
        faults["lane on a spine child"] += sum(1 for child in spine if child.get("lane") is not None)
    for sequence in root.iter("sequence"):
        frame = formats.get(sequence.get("format"))
        spine = sequence.find("spine")
        if frame is None or spine is None:
            continue
        for child in spine:
            for attribute in ("offset", "duration"):
                if (time_value(child.get(attribute)) / frame).denominator != 1:
                    faults["spine element off the frame grid"] += 1
    return faults


def measure(sample, category, out_dir, args):
    out = os.path.join(out_dir, os.path.basename(sample) + ".fcpxml")
    reply = out + ".reply.json"
    with open(reply, "w") as stdout:
        status = subprocess.run([args.convert, "convert", "--json", "-i", sample, "-o", out],
                                stdout=stdout, stderr=subprocess.DEVNULL, timeout=600).returncode
    line = subprocess.run([sys.executable, args.meter, "measure", "--json", "--category", category, "--dtd", args.dtd,
                           "--convert-status", str(status), "--convert-json", reply, sample, out],
                          capture_output=True, text=True, timeout=600, check=True).stdout
    result = json.loads(line)
    result["shape"] = shape_faults(out + ".raw") if os.path.exists(out + ".raw") else {}
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--convert", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--meter", required=True)
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    args.dtd = os.path.join(args.samples, "dtd", "FCPXMLv1_8.dtd")
    for needed in (args.meter, args.dtd, os.path.join(args.samples, "xmeml"), os.path.join(args.samples, "aaf")):
        if not os.path.exists(needed):
            print(f"skipped: {needed} is missing")
            return SKIPPED
    if shutil.which("xmllint") is None:
        print("skipped: xmllint is not installed")
        return SKIPPED

    samples = []
    for category, folder in (("xmeml", "xmeml"), ("aaf", "aaf")):
        directory = os.path.join(args.samples, folder)
        samples += [(os.path.join(directory, name), category) for name in sorted(os.listdir(directory))
                    if os.path.isfile(os.path.join(directory, name))]

    with tempfile.TemporaryDirectory() as out_dir, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda s: measure(s[0], s[1], out_dir, args), samples))

    failures = []
    for category, floors in AT_LEAST.items():
        ours = [r for r in results if r["category"] == category]
        for metric, floor in floors.items():
            if metric == "converted":
                matched, expected = sum(1 for r in ours if r["converted"]), len(ours)
            else:
                matched = sum(r["metrics"][metric]["matched"] for r in ours)
                expected = sum(r["metrics"][metric]["expected"] for r in ours)
            need = expected if floor == "all" else floor
            verdict = "ok" if matched >= need else "BELOW"
            print(f"{category:6} {metric:14} {matched:6}/{expected:<6} at least {need:6}  {verdict}")
            if matched < need:
                failures.append(f"{category} {metric}: {matched} matched, at least {need} required")
    for fault in SHAPE_FAULTS:
        files = {os.path.basename(r["file"]): r["shape"].get(fault, 0) for r in results if r["shape"].get(fault)}
        print(f"{fault}: {sum(files.values())}")
        if files:
            failures.append(f"{fault}: {files}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
