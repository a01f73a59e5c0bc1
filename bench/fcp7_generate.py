#!/usr/bin/env python3
"""Writes a large FCP7 XML (xmeml) document for benchmarks.

Usage: fcp7_generate.py N OUTPUT [--tracks-video 3] [--tracks-audio 4] [--files F] [--clip-frames L]

N clip items are spread over the video and audio tracks of one sequence, in the
shape Premiere Pro writes: every file in full at its first use and by id after,
exploded stereo audio, filters with keyframes, transitions between some clips,
gaps and markers. Media paths point to files that do not exist. By default
there is one file per 20 clips (at least 50) and clips are 75 frames long;
--files 10 --clip-frames 5 makes the other kind: many short clips of few files.
"""
import argparse
import sys

RATE = "<rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>"


def file_element(index, seen, kind):
    file_id = f"file-{index}"
    if file_id in seen:
        return f'<file id="{file_id}"/>'
    seen.add(file_id)
    media = ("<video><samplecharacteristics>" + RATE +
             "<width>1920</width><height>1080</height><anamorphic>FALSE</anamorphic>"
             "<pixelaspectratio>square</pixelaspectratio><fielddominance>none</fielddominance>"
             "</samplecharacteristics></video>") if kind == "video" else ""
    return (f'<file id="{file_id}"><name>clip {index:05d}.mov</name>'
            f"<pathurl>file://localhost/bench/media/clip%20{index:05d}.mov</pathurl>{RATE}"
            f"<duration>5000</duration><timecode>{RATE}<string>01:00:00:00</string><frame>90000</frame>"
            f"<displayformat>NDF</displayformat></timecode><media>{media}<audio><samplecharacteristics>"
            f"<depth>16</depth><samplerate>48000</samplerate></samplecharacteristics><channelcount>2</channelcount>"
            f"</audio></media></file>")


def video_filters(i):
    return ("<filter><effect><name>Basic Motion</name><effectid>basic</effectid><effectcategory>motion</effectcategory>"
            "<effecttype>motion</effecttype><mediatype>video</mediatype>"
            f"<parameter authoringApp=\"PremierePro\"><parameterid>scale</parameterid><name>Scale</name>"
            f"<valuemin>0</valuemin><valuemax>1000</valuemax><value>{100 + i % 50}</value></parameter>"
            "<parameter authoringApp=\"PremierePro\"><parameterid>center</parameterid><name>Center</name>"
            "<value><horiz>0.1</horiz><vert>-0.05</vert></value></parameter>"
            "<parameter authoringApp=\"PremierePro\"><parameterid>rotation</parameterid><name>Rotation</name>"
            "<valuemin>-8640</valuemin><valuemax>8640</valuemax><value>0</value></parameter>"
            "</effect></filter>"
            "<filter><effect><name>Opacity</name><effectid>opacity</effectid><effectcategory>motion</effectcategory>"
            "<effecttype>motion</effecttype><mediatype>video</mediatype>"
            "<parameter authoringApp=\"PremierePro\"><parameterid>opacity</parameterid><name>opacity</name>"
            "<valuemin>0</valuemin><valuemax>100</valuemax><value>100</value>"
            "<keyframe><when>0</when><value>0</value></keyframe><keyframe><when>12</when><value>100</value></keyframe>"
            "</parameter></effect></filter>")


def audio_filters():
    return ("<filter><effect><name>Audio Levels</name><effectid>audiolevels</effectid><effectcategory>audiolevels"
            "</effectcategory><effecttype>audiolevels</effecttype><mediatype>audio</mediatype>"
            "<parameter authoringApp=\"PremierePro\"><parameterid>level</parameterid><name>Level</name>"
            "<valuemin>0</valuemin><valuemax>3.98109</valuemax><value>0.5</value></parameter></effect></filter>")


def transition(start, end):
    return (f"<transitionitem><start>{start}</start><end>{end}</end><alignment>center</alignment>"
            "<cutPointTicks>0</cutPointTicks>" + RATE +
            "<effect><name>Cross Dissolve</name><effectid>Cross Dissolve</effectid><effectcategory>Dissolve"
            "</effectcategory><effecttype>transition</effecttype><mediatype>video</mediatype>"
            "<wipecode>0</wipecode><wipeaccuracy>100</wipeaccuracy><startratio>0</startratio>"
            "<endratio>1</endratio><reverse>FALSE</reverse></effect></transitionitem>")


def clip_item(n, kind, start, end, file_index, seen, length):
    marker = (f"<marker><comment>check {n}</comment><name>Marker {n}</name><in>5</in><out>-1</out></marker>"
              if n % 20 == 0 else "")
    filters = video_filters(n) if kind == "video" else audio_filters()
    extra = ("<alphatype>none</alphatype><pixelaspectratio>square</pixelaspectratio><anamorphic>FALSE</anamorphic>"
             if kind == "video" else "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>")
    return (f'<clipitem id="clipitem-{n}"><masterclipid>masterclip-{file_index}</masterclipid>'
            f"<name>clip {file_index:05d}.mov</name><enabled>TRUE</enabled><duration>5000</duration>{RATE}"
            f"<start>{start}</start><end>{end}</end><in>{100 + n % 500}</in><out>{100 + n % 500 + length}</out>"
            f"<pproTicksIn>0</pproTicksIn><pproTicksOut>0</pproTicksOut>{extra}"
            f"{file_element(file_index, seen, kind)}{filters}"
            f"<logginginfo><description></description><scene></scene><shottake></shottake><lognote></lognote>"
            f"</logginginfo><labels><label2>Iris</label2></labels>{marker}</clipitem>")


def track_items(numbers, kind, with_transitions, files, seen, length):
    """The clip items of one track: `length` frames each, a 25-frame gap after every
    seventh, a centred transition before every tenth on a transition track."""
    out = []
    position = 0
    pending = None  # (number, start, end, file) of a clip whose end waits for the next item
    for k, n in enumerate(numbers):
        start, end = position, position + length
        joined = with_transitions and k % 10 == 0 and pending is not None
        if pending is not None:
            pn, pstart, pend, pfile = pending
            out.append(clip_item(pn, kind, pstart, -1 if joined else pend, pfile, seen, length))
        if joined:
            half = min(10, length // 2)
            out.append(transition(start - half, start + half))
        pending = (n, -1 if joined else start, end, (n * 7919) % files)
        position = end + (25 if k % 7 == 6 else 0)
    if pending is not None:
        pn, pstart, pend, pfile = pending
        out.append(clip_item(pn, kind, pstart, pend, pfile, seen, length))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("clips", type=int, help="number of clip items")
    parser.add_argument("output", help="path of the document to write")
    parser.add_argument("--tracks-video", type=int, default=3)
    parser.add_argument("--tracks-audio", type=int, default=4, help="mono tracks, exploded in stereo pairs")
    parser.add_argument("--files", type=int, default=0, help="distinct media files (default: clips / 20, at least 50)")
    parser.add_argument("--clip-frames", type=int, default=75, help="length of every clip item")
    args = parser.parse_args()
    if args.clips < 1 or args.tracks_video < 1 or args.tracks_audio < 2 or args.tracks_audio % 2:
        parser.error("need at least one clip, one video track and an even number of audio tracks")
    if args.files < 0 or args.clip_frames < 2:
        parser.error("need a positive number of files and clips of at least 2 frames")

    tracks = args.tracks_video + args.tracks_audio
    files = args.files or max(50, args.clips // 20)
    seen = set()
    with open(args.output, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE xmeml>\n<xmeml version="4">\n')
        out.write('<sequence id="sequence-1"><uuid>00000000-0000-0000-0000-000000000001</uuid>'
                  f"<duration>0</duration>{RATE}<name>Benchmark {args.clips}</name>"
                  f"<timecode>{RATE}<string>01:00:00:00</string><frame>90000</frame>"
                  "<displayformat>NDF</displayformat></timecode><media><video><format><samplecharacteristics>"
                  f"{RATE}<width>1920</width><height>1080</height><anamorphic>FALSE</anamorphic>"
                  "<pixelaspectratio>square</pixelaspectratio><fielddominance>none</fielddominance>"
                  "<colordepth>24</colordepth></samplecharacteristics></format>\n")
        for t in range(tracks):
            if t == args.tracks_video:
                out.write("</video><audio><numOutputChannels>2</numOutputChannels>\n")
            kind = "video" if t < args.tracks_video else "audio"
            attributes = ""
            if kind == "audio":
                a = t - args.tracks_video
                attributes = (f' TL.SQTrackAudioKeyframeStyle="0" currentExplodedTrackIndex="{a % 2}"'
                              ' totalExplodedTrackCount="2" premiereTrackType="Stereo"')
            out.write(f"<track{attributes}>\n")
            for item in track_items(range(t, args.clips, tracks), kind, t == 0, files, seen, args.clip_frames):
                out.write(item)
                out.write("\n")
            out.write("<enabled>TRUE</enabled><locked>FALSE</locked></track>\n")
        out.write("</audio></media>")
        for m in range(0, args.clips // 100 + 1):
            out.write(f"<marker><comment></comment><name>Chapter {m}</name><in>{m * 500}</in><out>-1</out></marker>")
        out.write("</sequence>\n</xmeml>\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
