#!/usr/bin/env python3
"""The completeness check: a miss the report does not name, or a clip it calls
lost that the meter found, is a problem; what the report names is not."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_report  # noqa: E402


def meter(misses=None, hits=()):
    return {'metrics': {k: {'misses': v} for k, v in (misses or {}).items()}, 'hits': list(hits)}


def item(kind, track, seconds, name='x', what='dropped', duration=None):
    return {'kind': kind, 'track': track, 'seconds': seconds, 'name': name, 'what': what, 'duration': duration}


def report(*items, success=True, rate=25):
    return {'success': success, 'source_rate': rate, 'output_rate': rate, 'items': list(items)}


CLIP_MISS = {'clips_present': [['media not in output', 'video V2 Title @2.400s (f60)']]}
NESTED_MISS = {'clips_present': [['media not in output', 'audio A3 (nested) d.wav @5.000s (f125)']]}
DISSOLVE_MISS = {'transitions': [['no transition there', 'V1 @1.800s (f45), 0.400s (f10) long']]}
MARKER_MISS = {'markers': [['no marker there', 'V1 clip a.mov "note" @3.000s (f75)']]}
FAILED = {'clips_present': [['file not converted', 'READ_FAILED: broken']]}

CASES = [
    # label, meter, report, number of problems
    ('clip named at its place', meter(CLIP_MISS), report(item('clip', 'V2', 2.4)), 0),
    ('clip named a frame away', meter(CLIP_MISS), report(item('clip', 'V2', 2.44)), 0),
    ('clip not named', meter(CLIP_MISS), report(), 1),
    ('clip named two frames away', meter(CLIP_MISS), report(item('clip', 'V2', 2.48)), 1),
    ('clip named on another video track', meter(CLIP_MISS), report(item('clip', 'V1', 2.4)), 1),
    ('clip named as a transition', meter(CLIP_MISS), report(item('transition', 'V2', 2.4)), 1),
    ('nested clip under a nest that did not arrive', meter(NESTED_MISS),
     report(item('nested sequence', 'A1', 4.0, what='replaced by a gap', duration=2.0)), 0),
    ('nested clip after the nest', meter(NESTED_MISS),
     report(item('nested sequence', 'A1', 2.0, what='replaced by a gap', duration=2.0)), 1),
    ('dissolve named', meter(DISSOLVE_MISS), report(item('transition', 'V1', 1.8)), 0),
    ('dissolve not named', meter(DISSOLVE_MISS), report(item('clip', 'V1', 1.8)), 1),
    ('marker named', meter(MARKER_MISS), report(item('marker', 'V1', 3.0)), 0),
    ('failed conversion reported as failed', meter(FAILED), report(success=False), 0),
    ('failed conversion reported as success', meter(FAILED), report(), 1),
    ('clip called lost that arrived', meter(hits=[('video V1 a @0.000s (f0)', 'video lane 0 a.mov @0.000s (f0)')]),
     report(item('clip', 'V1', 0.0, name='a')), 1),
    ('clip called lost with a missing twin', meter({'clips_present': [['fewer instances in output',
                                                                     'audio A1 a @0.000s (f0)']]},
                                                    hits=[('audio A1 a @0.000s (f0)', 'audio lane -1 a @0.000s (f0)')]),
     report(item('clip', 'A1', 0.0, name='a')), 0),
]


class Check(unittest.TestCase):
    def test_cases(self):
        for label, m, r, expected in CASES:
            with self.subTest(label):
                problems = check_report.check(m, r)
                self.assertEqual(len(problems), expected, problems)

    def test_a_problem_says_which_item_is_missing(self):
        self.assertEqual(check_report.check(meter(CLIP_MISS), report()),
                         ['clips_present: media not in output: video V2 Title @2.400s (f60) is not in the report'])


if __name__ == '__main__':
    unittest.main()
