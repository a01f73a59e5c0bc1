#!/usr/bin/env python3
"""The meter's misreadings of AAF facts are forgiven only where the output is
exactly right at the corrected reading; any other output stays a miss.
Usage: meter_corrections_test.py FIDELITY_PY (skipped, 77, when it is absent)."""
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import meter_corrections  # noqa: E402

SKIPPED = 77
MEDIA = 'file:///media/a.mov'


def facts(slots, edit_rate='25/1', timecode=None):
    """One line of facts: a top-level composition of these slots, each clip external."""
    comp = {'name': 'c', 'mob_id': 'm', 'top_level': True, 'edit_rate': edit_rate, 'duration': 10,
            'timecode': timecode, 'slots': slots, 'markers': []}
    clips = [{'composition': 'm', 'slot_id': s['slot_id'], 'status': 'external', 'urls': [MEDIA],
              'ref_name': 'a'} for s in slots for _ in range(s.pop('clips', 0))]
    return {'file': 'x/source.aaf', 'compositions': [comp], 'clips': clips}


def source_clip(length):
    return {'class': 'SourceClip', 'length': length, 'start': 0}


def warp(length, inner):
    return {'class': 'OperationGroup', 'length': length, 'operation': 'Motion Control', 'time_warp': True,
            'parameters': [], 'inputs': [inner]}


def sequence(*components):
    position, placed = 0, []
    for c in components:
        placed.append(dict(c, position=position))
        position += c['length']
    return {'class': 'Sequence', 'length': position, 'components': placed}


def fcpxml(frame_duration, clips):
    """A project sequence with the clips (kind, offset, duration) on its spine, as asset-clips."""
    items = ''.join('<asset-clip ref="r2" offset="%s" duration="%s" start="0s" srcEnable="%s">%s</asset-clip>'
                    % (c[1], c[2], c[0], c[3] if len(c) > 3 else '') for c in clips)
    return ('<fcpxml version="1.8"><resources><format id="r1" frameDuration="%s"/>'
            '<asset id="r2" src="%s" hasVideo="1" hasAudio="1"/></resources><library><event><project name="p">'
            '<sequence format="r1" duration="100s"><spine>%s</spine></sequence></project></event></library></fcpxml>'
            % (frame_duration, MEDIA, items))


# label, facts, output (frameDuration, clips), metrics the corrections answer
HOUR_OF_FILLER = [{'slot_id': 3, 'kind': 'sound', 'edit_rate': '44100/1', 'clips': 1,
                   'segment': sequence({'class': 'Filler', 'length': 158804100}, source_clip(44100))}]
WARP_OVER_SEQUENCE = [{'slot_id': 10, 'kind': 'picture', 'edit_rate': '25/1', 'clips': 2,
                       'segment': sequence(warp(56, sequence(source_clip(55))), source_clip(10))}]
# Two channels played forward and the same two at half speed, at one place.
TWICE_AT_ONE_PLACE = [{'slot_id': n, 'kind': 'sound', 'edit_rate': '25/1', 'clips': 1,
                       'segment': sequence(source_clip(50) if n < 3 else warp(50, source_clip(25)))}
                      for n in (1, 2, 3, 4)]
HALF_SPEED = '<timeMap><timept time="0s" value="0s"/><timept time="2s" value="1s"/></timeMap>'
CASES = [
    ('half-speed copy left unpaired beside its forward twin', facts(TWICE_AT_ONE_PLACE),
     ('1/25s', [('audio', '0s', '2s'), ('audio', '0s', '2s'), ('audio', '0s', '2s', HALF_SPEED),
                ('audio', '0s', '2s', HALF_SPEED)]), {'speed'}),
    ('no half-speed copy at all', facts(TWICE_AT_ONE_PLACE),
     ('1/25s', [('audio', '0s', '2s'), ('audio', '0s', '2s'), ('audio', '0s', '2s'), ('audio', '0s', '2s')]),
     set()),
    ('audio-rate clip at its exact sample time', facts(HOUR_OF_FILLER, '44100/1', {'fps': 25}),
     ('1/25s', [('audio', '3601s', '1s')]), {'clips_placed'}),
    ('audio-rate clip a frame late', facts(HOUR_OF_FILLER, '44100/1', {'fps': 25}),
     ('1/25s', [('audio', '90026/25s', '1s')]), set()),
    ('time warp lasting its own length', facts(WARP_OVER_SEQUENCE),
     ('1/25s', [('video', '0s', '56/25s'), ('video', '56/25s', '10/25s')]), {'clips_placed'}),
    ('time warp lasting a frame more', facts(WARP_OVER_SEQUENCE),
     ('1/25s', [('video', '0s', '57/25s'), ('video', '57/25s', '10/25s')]), set()),
    ('no edit rate: the timecode slot\'s', facts([], None, {'edit_rate': '30000/1001', 'fps': 30, 'drop': False}),
     ('1001/30000s', []), {'frame_rate'}),
    ('no edit rate: another rate', facts([], None, {'edit_rate': '30000/1001', 'fps': 30, 'drop': False}),
     ('1/25s', []), set()),
]


class Corrections(unittest.TestCase):
    def test_cases(self):
        for label, line, (frame_duration, clips), expected in CASES:
            with self.subTest(label), tempfile.TemporaryDirectory() as scratch:
                facts_path, out = os.path.join(scratch, 'facts.jsonl'), os.path.join(scratch, 'out.fcpxml')
                with open(facts_path, 'w') as f:
                    f.write(json.dumps(line) + '\n')
                with open(out, 'w') as f:
                    f.write(fcpxml(frame_duration, clips))
                found = meter_corrections.misreadings(METER, '/x/source.aaf', out, facts_path)
                self.assertEqual({metric for metric, _ in found}, expected)


if __name__ == '__main__':
    if len(sys.argv) < 2 or not os.path.isfile(sys.argv[1]):
        print('no fidelity meter: nothing checked')
        sys.exit(SKIPPED)
    METER = meter_corrections.load_meter(sys.argv.pop(1))
    unittest.main()
