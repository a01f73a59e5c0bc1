"""Where the fidelity meter misreads a source or pairs crosswise, read again.

The meter pairs each source clip with one output clip, greedily, by place and
source start. Where a source has two clips of one media at one place that
differ in what the meter then checks (a live and a muted take, a forward and a
reversed copy), it can pair a clip with its twin's output and report a change
that did not happen, while the output clip that does answer it stays unpaired.
Such a miss is read again against the unpaired output clips of its media at
exactly its place.

The meter reads an AAF file through its line of facts. Three of its readings
disagree with the AAF model for some sources, and a check that trusted them
would demand that the loss report name losses that did not happen:
  * it snaps every edit rate within 0.01% of an NTSC rate to that rate, which
    is right for Avid's 23976/1000 but also catches 44100 Hz (44144000/1001):
    a Pro Tools clip after an hour of filler is then expected 0.24 frame late;
  * a time warp whose input is a Sequence (Avid counts that Sequence in source
    frames): its walker takes the inner parts as the clip's span on the
    timeline, instead of the warp's own length there, where the next component
    of the track begins;
  * a composition without an edit rate of its own takes its timecode's nominal
    fps (30) instead of the timecode slot's edit rate (30000/1001).
This module reads the facts again with those three readings corrected and the
meter's own code for everything else, and names the misses that the output
answers exactly at the corrected reading: a clip of that media at exactly the
corrected start and duration, or exactly the corrected frame rate. Any other
miss stays a miss.
"""
import importlib.machinery
import os
import sys
import types
from fractions import Fraction


def load_meter(path):
    """The meter as a module: its facts reader, walker, output reader and matching."""
    loader = importlib.machinery.SourceFileLoader('fidelity_meter', path)
    module = types.ModuleType(loader.name)
    module.__file__ = path                   # it finds its facts beside itself
    sys.modules[loader.name] = module        # its dataclasses look their module up
    loader.exec_module(module)
    return module


def facts_file(meter, source):
    found = sorted(os.listdir(meter.FACTS_DIR)) if os.path.isdir(meter.FACTS_DIR) else []
    return next((os.path.join(meter.FACTS_DIR, n) for n in found
                 if meter.oracle_record(os.path.join(meter.FACTS_DIR, n), source) is not None), None)


def corrected_walker(meter):
    class Walker(meter.AafWalker):
        """A time warp's clip spans the warp's length on the timeline, whatever its input holds."""
        def walk(self, node, pos, span, flags):
            warp = node and node.get('class') == 'OperationGroup' and (
                node.get('time_warp') or (node.get('operation') or '').strip().lower() in self.WARPS)
            first = len(self.placements)
            super().walk(node, pos, span, flags)
            if warp and len(self.placements) == first + 1:
                lo, hi, trim = span if span else (pos, pos + (node.get('length') or 0), 0)
                placed = self.placements[first]
                placed.lo, placed.hi, placed.trim = lo, hi, trim
    return Walker


def corrected_source(meter, source, facts):
    """The meter's reading of the source with the three corrections."""
    snapped, walker, sequence_rate = meter.edit_rate, meter.AafWalker, meter.aaf_sequence_rate

    def exact_audio_rate(text):
        return Fraction(text) if Fraction(text) > 120 else snapped(text)

    def timecode_slot_rate(comp):
        tc = comp.get('timecode') or {}
        if comp.get('edit_rate') is None and tc.get('edit_rate') and tc.get('fps') and \
                round(Fraction(tc['edit_rate'])) == tc['fps'] and not tc.get('drop'):
            return snapped(tc['edit_rate'])
        return sequence_rate(comp)
    meter.edit_rate, meter.AafWalker, meter.aaf_sequence_rate = \
        exact_audio_rate, corrected_walker(meter), timecode_slot_rate
    try:
        return meter.read_aaf(source, facts)
    finally:
        meter.edit_rate, meter.AafWalker, meter.aaf_sequence_rate = snapped, walker, sequence_rate


def crosswise(meter, source, out, facts):
    """{(metric, detail)} of disabled and speed misses that an unpaired output clip answers."""
    read = meter.read_aaf(source, facts) if source.lower().endswith('.aaf') else meter.XmemlReader(source).read()
    frame = 1 / (read.rate or Fraction(25))
    pairs = meter.match_clips(read.clips, out.clips, frame)
    paired = {id(o) for _, o, _ in pairs if o is not None}
    found = set()
    for s, o, candidates in pairs:
        if o is None:
            continue
        twins = [c for c in candidates if id(c) not in paired and meter.close(s.start, c.start, frame, 0)
                 and meter.close(s.duration, c.duration, frame, 0)]
        if not s.enabled and o.enabled and any(not c.enabled for c in twins):
            found.add(('disabled', meter.describe(s, frame)))
        def right_speed(c):
            return c.speed is not None and meter.close(s.speed * s.duration, c.speed * s.duration, frame, 1)
        if s.speed is not None and not s.variable_speed and not right_speed(o) and any(map(right_speed, twins)):
            found.add(('speed', meter.describe(s, frame)))
    return found


def misreadings(meter, source, output, facts=None):
    """{(metric, detail)}: the misses of the meter that its corrected reading finds answered.
    A clips_placed detail is the clip as the meter describes it, before its offsets.
    `facts` defaults to the meter's own facts for an AAF source."""
    if not os.path.isfile(output):
        return set()
    if not source.lower().endswith('.aaf'):
        return crosswise(meter, source, meter.FcpxmlReader(output).read(), None)
    facts = facts or facts_file(meter, source)
    if facts is None:
        return set()
    read, fixed = meter.read_aaf(source, facts), corrected_source(meter, source, facts)
    out = meter.FcpxmlReader(output).read()
    found = crosswise(meter, source, out, facts)
    if read.rate and fixed.rate != read.rate and out.rate == fixed.rate:
        found.add(('frame_rate', 'want %s, got %s' % (1 / read.rate, 1 / out.rate)))
    if len(read.clips) != len(fixed.clips):
        return found
    frame = 1 / (read.rate or Fraction(25))
    for was, (now, got, _) in zip(read.clips, meter.match_clips(fixed.clips, out.clips, frame)):
        if (was.start, was.duration) != (now.start, now.duration) and got is not None and \
                meter.close(now.start, got.start, frame, 0) and meter.close(now.duration, got.duration, frame, 0):
            found.add(('clips_placed', meter.describe(was, frame)))
    return found
