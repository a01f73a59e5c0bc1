#!/usr/bin/env python3
"""Checks that a loss report (convert --report) is complete and truthful.

The timeline fidelity meter (fidelity.py, kept beside the shared samples)
measures what of the source arrived in the output. Every source item it finds
missing or misplaced must be named by the report, and the report must not
call lost a clip that the meter found in the output.

  check_report.py one METER.json REPORT.json
      METER.json: one line of `fidelity.py measure --json --show-hits`
  check_report.py files [--at-least N] CONVERT FIDELITY_PY DTD SOURCE...
      converts each source with --report, measures it and checks it, then
      prints the reports' summaries added up as a Markdown table; with
      --at-least, succeeds when at least N files are accounted for (a floor
      over real samples, raised as the converter learns, never lowered)
Exit status 0 when everything is accounted for; 1 with one line per item
that is missing from the report (or listed but arrived); 77 when the meter
is not there. In `files` mode, a miss that comes from one of the meter's known
misreadings (meter_corrections.py: crosswise pairs, three readings of AAF facts)
is not asked of the report when the output answers it exactly at the corrected
reading; each such miss is listed as corrected.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

import meter_corrections

CLIP = re.compile(r'^(video|audio) (slot \S+|\S+)( \(nested\))? (.*?) @(-?[\d.]+)s \(f')
TRANSITION = re.compile(r'^(.*?) @(-?[\d.]+)s \(f')
MARKER = re.compile(r'^(\S+(?: \S+)?)(?: clip .*?)? "(.*)" @(-?[\d.]+)s \(f')

# The report kinds that can account for a miss of each metric.
CLIP_KINDS = {'clip', 'generator', 'nested sequence', 'speed change'}
EXPLAINED_BY = {
    'clips_present': CLIP_KINDS,
    'clips_placed': CLIP_KINDS,
    'clips_source': CLIP_KINDS,
    'disabled': CLIP_KINDS | {'effect'},
    'speed': CLIP_KINDS,
    'transitions': {'transition'},
    'markers': {'marker'},
}
MISSING = {'dropped', 'replaced by a gap', 'replaced', 'skipped'}
SKIPPED = 77                        # the exit status that tells ctest a test was skipped


def parse_miss(metric, detail):
    """(track, media kind, name, seconds) of a miss; None for parts it does not give."""
    if metric in ('transitions',):
        m = TRANSITION.match(detail)
        return m and (m.group(1), None, None, float(m.group(2)))
    if metric == 'markers':
        m = MARKER.match(detail)
        return m and (m.group(1).split()[0], None, m.group(2), float(m.group(3)))
    m = CLIP.match(detail)
    return m and (m.group(2), m.group(1), m.group(4), float(m.group(5)))


def same_track(miss_track, miss_media, item):
    """Video tracks must agree; audio tracks are not numbered alike (the channels of one
    exploded stereo clip make one track of ours), and AAF slots have no numbers of ours."""
    track = item.get('track') or ''
    if miss_track and re.fullmatch(r'[VA]\d+', miss_track):
        miss_media = 'video' if miss_track[0] == 'V' else 'audio'
    if miss_media and track and track[0] != ('V' if miss_media == 'video' else 'A'):
        return False
    if miss_track and re.fullmatch(r'V\d+', miss_track) and track:
        return miss_track == track
    return True


def near(a, b, frame):
    return b is not None and abs(a - b) <= frame + 0.0005   # the meter prints milliseconds


def names_place(item, seconds, frame):
    """The item starts there, or it is a nest that did not arrive and lasts over it."""
    if near(seconds, item.get('seconds'), frame):
        return True
    start, duration = item.get('seconds'), item.get('duration')
    return item['kind'] == 'nested sequence' and item['what'] in MISSING and start is not None \
        and duration is not None and start - frame <= seconds < start + duration + frame


def is_misread(misread, metric, detail):
    return any(m == metric and (detail == d or detail.startswith(d + ': ')) for m, d in misread)


def check(meter, report, misread=frozenset()):
    """The problems: misses the report does not name, and clips it calls lost that arrived.
    `misread` holds (metric, detail) of misses that are the meter's misreadings."""
    problems = []
    frame = 1.0 / (report.get('source_rate') or 25)
    items = report.get('items') or []
    for metric, kinds in EXPLAINED_BY.items():
        for reason, detail in meter['metrics'].get(metric, {}).get('misses', []):
            if reason == 'file not converted':
                if report.get('success') is not False:
                    problems.append('%s: %s: the report says the conversion succeeded' % (metric, detail))
                continue
            if is_misread(misread, metric, detail or ''):
                continue
            parsed = parse_miss(metric, detail or '')
            if not parsed:
                problems.append('%s: %s: %s (cannot read the place)' % (metric, reason, detail))
                continue
            track, media, _, seconds = parsed
            if not any(i['kind'] in kinds and names_place(i, seconds, frame) and same_track(track, media, i)
                       for i in items):
                problems.append('%s: %s: %s is not in the report' % (metric, reason, detail))
    fr = meter['metrics'].get('frame_rate', {})
    if fr.get('misses') and not is_misread(misread, 'frame_rate', fr['misses'][0][1]) and report.get('success') and report.get('source_rate') == report.get('output_rate') \
            and not any(i['what'].startswith('conformed') for i in items):
        problems.append('frame_rate: %s: the report names no change of rate' % fr['misses'][0][1])
    problems += listed_but_arrived(meter, items, frame)
    return problems


def listed_but_arrived(meter, items, frame):
    """Clips the report calls lost beyond those the meter misses at that place, where it found one."""
    def places(entries):
        return [p for p in (parse_miss('clips_present', e) for e in entries) if p]
    misses = places(d for _, d in meter['metrics'].get('clips_present', {}).get('misses', []))
    hits = places(s for s, _ in meter.get('hits') or [])
    used, problems = set(), []
    for i in items:
        if i['kind'] != 'clip' or i['what'] not in MISSING:
            continue
        def same(place):
            track, media, name, seconds = place
            return name == i['name'] and near(seconds, i.get('seconds'), frame) and same_track(track, media, i)
        free = [n for n, m in enumerate(misses) if n not in used and same(m)]
        if free:
            used.add(free[0])
        elif any(same(h) for h in hits):
            problems.append('report: clip %s \'%s\' @%ss is listed as %s but arrived'
                            % (i['track'], i['name'], i['seconds'], i['what']))
    return problems


def convert_and_check(convert, fidelity, dtd, source, stem, corrections):
    out, report, reply = stem + '.fcpxml', stem + '.report.json', stem + '.reply.json'
    with open(reply, 'w') as f:
        rc = subprocess.call([convert, 'convert', '--json', '--report', report, '-i', source, '-o', out],
                             stdout=f, stderr=subprocess.DEVNULL)
    measure = [sys.executable, fidelity, 'measure', '--json', '--show-hits', '--convert-status', str(rc),
               '--convert-json', reply, source, out]
    if os.path.isfile(dtd):
        measure[3:3] = ['--dtd', dtd]
    meter = json.loads(subprocess.run(measure, capture_output=True, text=True, check=True).stdout)
    if not os.path.isfile(report):
        return ['no report was written'], {}, []
    with open(report, encoding='utf-8') as f:
        data = json.load(f)
    misread = corrections(source, out)
    corrected = ['%s: %s: the meter\'s misreading, answered exactly at the corrected reading' % (metric, detail)
                 for metric, entries in meter['metrics'].items() for _, detail in entries.get('misses', [])
                 if is_misread(misread, metric, detail or '')]
    return check(meter, data, misread), data.get('summary') or {}, corrected


def arrival_table(summaries, files):
    """The summaries added up per kind, as the README shows them."""
    total = {}
    for summary in summaries:
        for kind, counts in summary.items():
            row = total.setdefault(kind, dict.fromkeys(counts, 0))
            for key, n in counts.items():
                row[key] = row.get(key, 0) + n
    lines = ['| Kind (%d files) | In the sources | Arrived | Did not arrive | Arrived changed |' % files,
             '|---|---:|---:|---:|---:|']
    for kind, row in total.items():
        lines.append('| %s | %d | %d | %d | %d |' % (kind, row['in_source'], row['arrived'], row['missing'],
                                                    row['changed']))
    return '\n'.join(lines)


def main(argv):
    if len(argv) == 4 and argv[1] == 'one':
        with open(argv[2], encoding='utf-8') as f:
            meter = json.loads(f.readline())
        with open(argv[3], encoding='utf-8') as f:
            problems = check(meter, json.load(f))
        for p in problems:
            print(p)
        return 1 if problems else 0
    at_least = None
    if len(argv) >= 4 and argv[1] == 'files' and argv[2] == '--at-least':
        at_least = int(argv[3])
        argv = argv[:2] + argv[4:]
    if len(argv) >= 6 and argv[1] == 'files':
        convert, fidelity, dtd, sources = argv[2], argv[3], argv[4], argv[5:]
        if not os.path.isfile(fidelity):
            print('no fidelity meter at %s: nothing checked' % fidelity)
            return SKIPPED
        meter_module, lock = meter_corrections.load_meter(fidelity), threading.Lock()

        def corrections(source, out):
            with lock:                  # the corrected reading swaps parts of the meter for a while
                return meter_corrections.misreadings(meter_module, source, out)
        with tempfile.TemporaryDirectory() as scratch, ThreadPoolExecutor(3) as pool:
            results = list(pool.map(lambda n: convert_and_check(convert, fidelity, dtd, sources[n],
                                                                os.path.join(scratch, str(n)), corrections),
                                    range(len(sources))))
        failed = 0
        for source, (problems, _, corrected) in zip(sources, results):
            for p in corrected:
                print('%s: corrected: %s' % (os.path.basename(source), p))
            for p in problems:
                print('%s: %s' % (os.path.basename(source), p))
            failed += bool(problems)
        print('%d of %d files: the report accounts for everything the meter finds' % (len(sources) - failed,
                                                                                      len(sources)))
        print(arrival_table([summary for _, summary, _ in results], len(sources)))
        if at_least is not None:
            return 0 if len(sources) - failed >= at_least else 1
        return 1 if failed else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
