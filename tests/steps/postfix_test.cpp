/*
 * Checks the FCPXML post-fix step at two levels: first the helpers that work on single strings and
 * XML nodes, then steps::postfix run on files. The helper tests feed small inputs straight to the
 * function. The file tests share a fixture that writes raw XML into a scratch directory, runs the
 * step and hands back the bytes written, while the change counters come back in a PostfixResult.
 * Expectations are matched against serialized text, so attribute order, quoting, the space before
 * "/>" and the indentation all count as behavior here.
 */
#include "steps/postfix.h"

#include "base/errors.h"
#include "support/scratch_test.h"
#include "xml/load.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using steps::PostfixResult;

namespace {

// One row of a string-to-string table, shared by the normalize_src and basename_from_src tests.
struct Case {
    const char* in;
    const char* out;
};

TEST(NormalizeSrc, MediaUrls) {
    const Case cases[] = {
        {"file:///C:/Users/a/My%20Clip.mp4", "file://C:/Users/a/My Clip.mp4"},
        {"file:///C%3A/x.mov", "file://C:/x.mov"},
        {"file://localhost/D:/x.wav", "file://D:/x.wav"},
        {"file://?/C:/x.mov", "file://C:/x.mov"},
        {"file://C:/x.mov", "file://C:/x.mov"},
        {"file:///Users/a/clip.mov", "file:///Users/a/clip.mov"},
        {"file://localhost/Users/a/clip.mov", "file:///Users/a/clip.mov"},
        {"file://%2FUsers/x", "file:///Users/x"},
        {"file:////server/share/x.mov", "file:///server/share/x.mov"},
        {"file://server/share/x.mov", "file://server/share/x.mov"},
        {"file://?/x.mov", "file://x.mov"},
        {"/Users/a/clip.mov", "/Users/a/clip.mov"},
        {"http://host/a%20b.mov", "http://host/a%20b.mov"},
        {"FILE:///C:/x.mov", "FILE:///C:/x.mov"},
        {"", ""},
        {"file:///D:\\media\\x.mov", "file://D:\\media\\x.mov"},
        {"file:///tmp/Interview 2", "file:///tmp/Interview 2"},
        // "+" and broken escapes stay; decoded bytes are read as UTF-8.
        {"file:///a+b%2x%4", "file:///a+b%2x%4"},
        {"file:///caf%C3%A9.mov", "file:///caf\u00e9.mov"},
        {"file:///caf\u00e9%20x.mov", "file:///caf\u00e9 x.mov"},
        {"file:///a%FFb", "file:///a\ufffdb"},
        {"file:///a%E2%82.mov", "file:///a\ufffd.mov"},
        {"file:///a%E2%82%E2%82%AC", "file:///a\ufffd\u20ac"},
        {"file:///%ED%A0%80", "file:///\ufffd\ufffd\ufffd"},
        {"file:///%C0%AF", "file:///\ufffd\ufffd"},
    };
    // Streaming the input names the failing row, since all rows fail on the same source line.
    // EXPECT lets the loop go on to the remaining rows.
    for (const auto& c : cases) EXPECT_EQ(steps::normalize_src(c.in), c.out) << c.in;
}

TEST(BasenameFromSrc, FileNames) {
    const Case cases[] = {
        {"", ""},
        {"file:///", ""},
        {"file:///Users/x/", "x"},
        {"file:///Users/a/clip.mov", "clip.mov"},
        {"file://C:\\media\\a.wav", "a.wav"},
        {"output", "output"},
        {"file:///tmp/Interview 2", "Interview 2"},
        {"///", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(steps::basename_from_src(c.in), c.out) << c.in;
}

TEST(IsImageSrc, SuffixesInAnyCase) {
    for (const char* yes : {"file:///a/b.JPG", "file:///a/b.jpg", "file:///a/still.Png", "file:///C%3A/x.tiff",
                            "file:///a/raw.CR3", "file:///a/b.webp", "x.heic"})
        EXPECT_TRUE(steps::is_image_src(yes)) << yes;
    // The dot is required, so a file called "jpg" is no image, and the suffix must match to its
    // end, so ".jpgx" fails.
    for (const char* no : {"", "file:///a/b.mp4", "file:///a/output", "file:///a/jpg", "file:///a/b.jpgx"})
        EXPECT_FALSE(steps::is_image_src(no)) << no;
    // The trailing slash is removed before the name is taken.
    EXPECT_TRUE(steps::is_image_src("file:///a/b.jpg/"));
}

TEST(IsWindowsDrivePath, DriveLetterColonSlash) {
    EXPECT_TRUE(steps::is_windows_drive_path("C:/x"));
    EXPECT_TRUE(steps::is_windows_drive_path("z:\\x"));
    // "C:x" has a drive but no separator after the colon, so it does not count as a drive path.
    EXPECT_FALSE(steps::is_windows_drive_path("C:x"));
    // The letter must be the very first character; a URL path such as "/C:/x" has to lose its
    // leading slash before this check can succeed.
    EXPECT_FALSE(steps::is_windows_drive_path("/C:/x"));
    EXPECT_FALSE(steps::is_windows_drive_path("1:/x"));
    // The accented letter takes two bytes in UTF-8, so it is neither an ASCII letter nor followed
    // by a colon in the second byte.
    EXPECT_FALSE(steps::is_windows_drive_path("\u00e9:/x"));
}

TEST(ParseFcpxmlTime, Values) {
    // The comparison is exact, not approximate: the expected value is the quotient of the two
    // numbers as doubles, and the parser has to arrive at the same double.
    EXPECT_EQ(steps::parse_fcpxml_time("1883/15s"), 1883.0 / 15);  // 125.53...
    EXPECT_EQ(steps::parse_fcpxml_time("251/2s"), 125.5);
    EXPECT_EQ(steps::parse_fcpxml_time("5/1s"), 5.0);
    EXPECT_EQ(steps::parse_fcpxml_time("0s"), 0.0);
    EXPECT_EQ(steps::parse_fcpxml_time("3600s"), 3600.0);
    // Surrounding blanks are ignored and the "s" unit may be missing.
    EXPECT_EQ(steps::parse_fcpxml_time(" 3600 "), 3600.0);
    // A zero denominator yields a present value of 0.0, not infinity and not an absent one.
    EXPECT_EQ(steps::parse_fcpxml_time("1/0s"), 0.0);
    EXPECT_EQ(steps::parse_fcpxml_time("-1.5e1s"), -15.0);
    EXPECT_EQ(steps::parse_fcpxml_time("+2s"), 2.0);
    // These give no value at all, which a caller can tell apart from a real "0s". A unit without a
    // number, a second slash, a doubled unit, two signs and hexadecimal are all rejected, so
    // nothing is parsed as far as it goes and then cut short.
    for (const char* absent : {"", "  ", "s", "abc", "1/xs", "1/2/3s", "5ss", "+-1s", "0x10s"})
        EXPECT_EQ(steps::parse_fcpxml_time(absent), std::nullopt) << absent;
}

// Parses `text` into `doc` and returns its root element. The node is a handle into `doc`, so the
// caller must keep the document alive and finish with one node before parsing into the same
// document again.
pugi::xml_node parsed(pugi::xml_document& doc, const char* text) {
    xml::parse_document(text, doc);
    return doc.document_element();
}

TEST(OwnMediaRef, SkipsConnectedClipsAndLooksInsideOtherChildren) {
    pugi::xml_document doc;
    // Primary clip: the connected clip comes first but its media is its own.
    auto primary = parsed(doc, R"(<clip><clip lane="1"><video ref="r9"/></clip><video/><video ref="r2"/></clip>)");
    // r9 belongs to the nested clip and is passed over, the video without a ref yields nothing,
    // and the search goes on to r2.
    EXPECT_EQ(steps::own_media_ref(primary), "r2");
    // Audio clip: the audio sits inside a gap.
    auto audio = parsed(doc, R"(<clip><gap><audio ref="r5"/></gap><video ref="r6"/></clip>)");
    // A gap is searched, unlike a nested clip. Document order decides: r5 inside the gap comes
    // before the r6 that follows it.
    EXPECT_EQ(steps::own_media_ref(audio), "r5");
    // A video without ref is not looked into.
    auto none = parsed(doc, R"(<clip><video><audio ref="r7"/></video><asset-clip ref="r8"/></clip>)");
    // The asset-clip's own ref is not taken either, so r8 does not serve as a fallback and the
    // result is absent.
    EXPECT_EQ(steps::own_media_ref(none), std::nullopt);
}

// Fixture for the tests that need real files; `dir` is the scratch directory holding both the
// input and the output.
class PostfixFiles : public support::ScratchTest {
protected:
    // Runs the post-fix on `raw` and returns the output file's bytes.
    std::string run(const std::string& raw, PostfixResult& r, const std::string& event = "") {
        file("in.fcpxml.raw", raw);
        // `r` is replaced as a whole, so counters do not add up over several runs in one test. The
        // output path is the same each time, so a later run overwrites the earlier result. If
        // postfix throws, `r` keeps its old value and the output is not read.
        r = steps::postfix((dir / "in.fcpxml.raw").string(), (dir / "out.fcpxml").string(), event);
        return support::slurp(dir / "out.fcpxml");
    }
};

// Runs the fixes together on one document and compares the complete output, so an unwanted change
// anywhere in the text fails the test as well.
TEST_F(PostfixFiles, WriterDocumentBecomesImportable) {
    // The input mixes cases on purpose: a video file, a still image and an audio file without a
    // name, clips nested as connected clips, one of them unnamed, and a project directly under the
    // root.
    const std::string raw = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE fcpxml>

<fcpxml version="1.8">
    <resources>
        <format id="r1" name="FFVideoFormat1080p25" frameDuration="1/25s" width="1920" height="1080"/>
        <asset name="A" src="file:///C%3A/media/My%20Clip.mp4" id="r2" duration="10s" start="0s" hasAudio="1" hasVideo="1" format="r1"/>
        <asset name="Still.JPG" src="file:///Users/a/Still.JPG" id="r3" duration="5/1s" start="3600s" hasAudio="0" hasVideo="1"/>
        <asset src="file://localhost/Users/a/music.wav" id="r4" duration="20s" start="0s" hasAudio="1" hasVideo="0"/>
    </resources>
    <asset-clip name="A" ref="r2" duration="10s"/>
    <asset-clip name="Still.JPG" ref="r3" start="3600s" duration="5s"/>
    <project name="Edit &amp; Cut">
        <sequence format="r1" duration="10s" tcStart="0s">
            <spine>
                <clip name="c1" offset="0s" duration="5s" start="0s">
                    <video ref="r2" duration="10s"/>
                    <clip name="c2" lane="1" offset="0s" duration="5s" start="3600s">
                        <video ref="r3" duration="5s" start="3600s"/>
                    </clip>
                    <clip lane="-1" offset="0s" duration="5s">
                        <gap offset="0s" duration="5s">
                            <audio ref="r4" duration="20s"/>
                        </gap>
                    </clip>
                    <note>a &lt; b</note>
                </clip>
            </spine>
        </sequence>
    </project>
</fcpxml>
)";
    // The DOCTYPE is gone and there is no newline after the closing tag. An added name goes after
    // the existing attributes, an added note becomes the first child, and the clip that already
    // had a note keeps it, so "c1" is not stored. The still's asset keeps start="3600s"; its
    // duration becomes 0s, while the clips that show it keep their 5s. The project moves into a
    // new library and event at the end of the root.
    const std::string expected = R"(<?xml version='1.0' encoding='UTF-8'?>
<fcpxml version="1.8">
    <resources>
        <format id="r1" name="FFVideoFormat1080p25" frameDuration="1/25s" width="1920" height="1080" />
        <asset name="My Clip.mp4" src="file://C:/media/My Clip.mp4" id="r2" duration="10s" start="0s" hasAudio="1" hasVideo="1" format="r1" />
        <asset name="Still.JPG" src="file:///Users/a/Still.JPG" id="r3" duration="0s" start="3600s" hasAudio="0" hasVideo="1" />
        <asset src="file:///Users/a/music.wav" id="r4" duration="20s" start="0s" hasAudio="1" hasVideo="0" name="music.wav" />
    </resources>
    <asset-clip name="My Clip.mp4" ref="r2" duration="10s">
        <note>A</note>
    </asset-clip>
    <asset-clip name="Still.JPG" ref="r3" start="0s" duration="5s" />
    <library>
        <event name="Edit &amp; Cut">
            <project name="Edit &amp; Cut">
                <sequence format="r1" duration="10s" tcStart="0s">
                    <spine>
                        <clip name="My Clip.mp4" offset="0s" duration="5s" start="0s">
                            <video ref="r2" duration="10s" />
                            <clip name="Still.JPG" lane="1" offset="0s" duration="5s" start="0s">
                                <note>c2</note>
                                <video ref="r3" duration="0s" start="0s" />
                            </clip>
                            <clip lane="-1" offset="0s" duration="5s" name="music.wav">
                                <gap offset="0s" duration="5s">
                                    <audio ref="r4" duration="20s" />
                                </gap>
                            </clip>
                            <note>a &lt; b</note>
                        </clip>
                    </spine>
                </sequence>
            </project>
        </event>
    </library>
</fcpxml>)";
    PostfixResult r;
    EXPECT_EQ(run(raw, r), expected);
    // The escaped drive path and the "localhost" source; the still's source was already in its
    // final form.
    EXPECT_EQ(r.fixed_src, 2);
    // "A" is replaced and the music file gets its missing name; "Still.JPG" already matches its
    // file.
    EXPECT_EQ(r.fixed_name, 2);
    EXPECT_EQ(r.fixed_clip_name, 4);  // one asset-clip, three clips
    // Counts the asset alone. The video element that refers to the still also goes from 5s to 0s,
    // but that change is not in the counter.
    EXPECT_EQ(r.fixed_image_dur, 1);
    EXPECT_EQ(r.fixed_image_start, 3);  // the connected clip, the asset-clip, the video
    EXPECT_EQ(r.wrapped_projects, 1);
}

// The name is chosen in order: the event argument, then the first project's name, then "Timeline".
TEST_F(PostfixFiles, EventNameFallsBackToFirstProjectThenTimeline) {
    PostfixResult r;
    const std::string two = R"(<fcpxml><project name="P1"/><resources/><project name="P2"/></fcpxml>)";
    // The projects stand on both sides of the resources. Both end up in one event, in their old
    // order, after what stays under the root.
    EXPECT_EQ(run(two, r, "Given"), "<?xml version='1.0' encoding='UTF-8'?>\n<fcpxml>\n    <resources />\n"
                                    "    <library>\n        <event name=\"Given\">\n"
                                    "            <project name=\"P1\" />\n            <project name=\"P2\" />\n"
                                    "        </event>\n    </library>\n</fcpxml>");
    EXPECT_EQ(r.wrapped_projects, 2);
    // Without an argument the fixture passes an empty event name, which counts as not given.
    EXPECT_NE(run(two, r).find("<event name=\"P1\">"), std::string::npos);
    // An empty project name is treated like a missing one, which the next check covers.
    EXPECT_NE(run(R"(<fcpxml><project name=""/></fcpxml>)", r).find("<event name=\"Timeline\">"), std::string::npos);
    EXPECT_NE(run(R"(<fcpxml><project/></fcpxml>)", r).find("<event name=\"Timeline\">"), std::string::npos);
}

TEST_F(PostfixFiles, ProjectsNotUnderTheRootAreNotWrapped) {
    PostfixResult r;
    const std::string out =
        run(R"(<fcpxml version="1.8"><library><event name="E"><project name="P"/></event></library></fcpxml>)", r);
    // The existing library and event come back with the same structure, only reindented, and no
    // second library is added.
    EXPECT_EQ(out, "<?xml version='1.0' encoding='UTF-8'?>\n<fcpxml version=\"1.8\">\n    <library>\n"
                   "        <event name=\"E\">\n            <project name=\"P\" />\n        </event>\n"
                   "    </library>\n</fcpxml>");
    EXPECT_EQ(r.wrapped_projects, 0);
}

// Marks the border between stills and other media: an image suffix, video and no audio are needed,
// and a missing hasAudio counts as none.
TEST_F(PostfixFiles, StillImageRules) {
    PostfixResult r;
    const std::string out = run(R"(<fcpxml>
<asset id="a" src="file:///x/both.jpg" hasVideo="1" hasAudio="1" duration="5s"/>
<asset id="b" src="file:///x/nodur.png" hasVideo="1" hasAudio="0"/>
<asset id="c" src="file:///x/zero.png" hasVideo="1" duration="0s"/>
<asset id="d" src="file:///x/output" hasVideo="1" duration="5s"/>
<asset src="file:///x/noid.png" hasVideo="1" duration="5s"/>
<clip start="3600s"><video ref="b" start="0s"/></clip>
<clip start="junk"><video ref="c" start="3600s"/></clip>
<clip start="10s"><video ref="a"/></clip>
<video ref="" duration="5s" start="1s"/>
</fcpxml>)",
                                r);
    // zero.png already has 0s and is not counted. An asset without an id is still corrected,
    // because this fix does not depend on something referring to it.
    EXPECT_EQ(r.fixed_image_dur, 2);  // nodur.png and noid.png
    EXPECT_EQ(r.fixed_image_start, 2);  // the first clip and the video of zero.png
    // The suffix says image, but hasAudio="1" rules it out, so its 5s stays.
    EXPECT_NE(out.find(R"(<asset id="a" src="file:///x/both.jpg" hasVideo="1" hasAudio="1" duration="5s")"),
              std::string::npos);
    // Both attributes were missing. Their order shows that the name is added before the duration.
    EXPECT_NE(out.find(R"(<asset id="b" src="file:///x/nodur.png" hasVideo="1" hasAudio="0" name="nodur.png" duration="0s" />)"),
              std::string::npos);
    // Without an image suffix the duration stays, although the asset has video and no audio; it
    // still gets its name.
    EXPECT_NE(out.find(R"(<asset id="d" src="file:///x/output" hasVideo="1" duration="5s" name="output" />)"),
              std::string::npos);
    EXPECT_NE(out.find(R"(<clip start="0s" name="nodur.png">)"), std::string::npos);
    // A start that cannot be parsed is left as it is, while the video inside this clip is zeroed
    // on its own account.
    EXPECT_NE(out.find(R"(<clip start="junk" name="zero.png">)"), std::string::npos);
    EXPECT_NE(out.find(R"(<video ref="c" start="0s" />)"), std::string::npos);
    EXPECT_NE(out.find(R"(<clip start="10s" name="both.jpg">)"), std::string::npos);
    // An empty ref must not match the asset that has no id; otherwise this video would take over
    // the rules for noid.png.
    EXPECT_NE(out.find(R"(<video ref="" duration="5s" start="1s" />)"), std::string::npos);
}

// Zeroing a still image clip's start must not move what is placed in the
// clip's own time: its connected clips, markers and keyframes.
TEST_F(PostfixFiles, ZeroedImageStartKeepsConnectedClipsInPlace) {
    PostfixResult r;
    // The clip starts at 60s, so zeroing it means subtracting 60s from times measured on its own
    // timeline. The fractions stay exact instead of going through decimals. The clip's own offset
    // is measured in its parent's time and has to stay.
    const std::string out = run(R"(<fcpxml>
<asset id="i" name="p.jpg" src="file:///p.jpg" hasVideo="1" hasAudio="0" duration="0s"/>
<asset id="a" name="m.wav" src="file:///m.wav" hasVideo="0" hasAudio="1"/>
<spine><clip name="p.jpg" offset="2438/25s" duration="101/25s" start="60s">
<adjust-transform><param name="scale"><keyframeAnimation><keyframe time="1484/25s" value="1 1"/></keyframeAnimation></param></adjust-transform>
<timeMap><timept time="60s" value="60s"/><timept time="6101/100s" value="62s"/></timeMap>
<video offset="0s" ref="i" duration="0s"/>
<clip name="m.wav" offset="313/5s" duration="197/25s" start="124s" lane="-1"><gap offset="0s" duration="9s"><audio ref="a" offset="0s"/></gap><marker start="125s" duration="1/25s" value="m"/></clip>
<marker start="61s" duration="1/25s" value="x"/>
</clip></spine></fcpxml>)",
                                r);
    // The video has no start attribute, so the clip is the one change counted.
    EXPECT_EQ(r.fixed_image_start, 1);
    EXPECT_NE(out.find(R"(<clip name="p.jpg" offset="2438/25s" duration="101/25s" start="0s">)"), std::string::npos);
    // 1484/25 - 1500/25 = -16/25: a keyframe before the clip's start becomes negative and is not
    // clamped to zero.
    EXPECT_NE(out.find(R"(<keyframe time="-16/25s" value="1 1" />)"), std::string::npos);
    EXPECT_NE(out.find(R"(<timept time="0s" value="60s" />)"), std::string::npos);
    // 6101/100 - 6000/100 = 101/100. Only `time` is shifted; `value` keeps its 62s.
    EXPECT_NE(out.find(R"(<timept time="101/100s" value="62s" />)"), std::string::npos);
    // The offset lies in the still's time: 313/5 - 300/5 = 13/5. The start of 124s belongs to the
    // connected clip's own time and must not move.
    EXPECT_NE(out.find(R"(<clip name="m.wav" offset="13/5s" duration="197/25s" start="124s" lane="-1">)"),
              std::string::npos);
    // This marker sits inside the connected clip, so it follows that clip's unchanged time. The
    // shift must not reach into nested clips.
    EXPECT_NE(out.find(R"(<marker start="125s" duration="1/25s" value="m" />)"), std::string::npos);
    EXPECT_NE(out.find(R"(<marker start="1s" duration="1/25s" value="x" />)"), std::string::npos);
}

// Every range placed in a still image's own time moves with its zeroed start,
// whether the still is a clip or an asset-clip.
TEST_F(PostfixFiles, ZeroedImageStartMovesEveryItemInTheStillsTime) {
    // One item to shift, tried inside one kind of still.
    struct Row {
        const char* still;  // the still's tag
        const char* child;  // an item placed at 61s (or 62s) in the still's time
        // For an item with children this is just its opening tag, since it is searched for as a
        // fragment.
        const char* moved;  // the item as written
    };
    const Row rows[] = {
        {"clip", R"(<keyword start="61s" duration="1s" value="k"/>)", R"(<keyword start="1s" duration="1s" value="k" />)"},
        {"clip", R"(<rating start="61s" duration="1s" value="favorite"/>)",
         R"(<rating start="1s" duration="1s" value="favorite" />)"},
        {"clip", R"(<analysis-marker start="61s" duration="1s"><shot-type value="wideShot"/></analysis-marker>)",
         R"(<analysis-marker start="1s" duration="1s">)"},
        {"clip", R"(<chapter-marker start="61s" duration="1/25s" value="c"/>)",
         R"(<chapter-marker start="1s" duration="1/25s" value="c" />)"},
        {"asset-clip", R"(<marker start="61s" duration="1/25s" value="m"/>)",
         R"(<marker start="1s" duration="1/25s" value="m" />)"},
        {"asset-clip", R"(<keyword start="61s" duration="1s" value="k"/>)", R"(<keyword start="1s" duration="1s" value="k" />)"},
        {"asset-clip", R"(<clip name="m.wav" lane="-1" offset="62s" duration="1s"><audio ref="a"/></clip>)",
         R"(<clip name="m.wav" lane="-1" offset="2s" duration="1s">)"},
        {"asset-clip",
         R"(<adjust-transform><param name="scale"><keyframeAnimation><keyframe time="61s" value="1 1"/></keyframeAnimation></param></adjust-transform>)",
         R"(<keyframe time="1s" value="1 1" />)"},
    };
    for (const Row& row : rows) {
        // Compares the text; == on two const char* would compare addresses.
        const bool clip = std::string_view(row.still) == "clip";
        // Ends in a bare attribute name so that the input can add ="60s" and the expected tag
        // ="0s" to the same text.
        const std::string times = R"(offset="10s" duration="5s" start)";
        // A clip reaches the image through a video child, an asset-clip through its own ref
        // attribute, so exactly one of the two is filled in.
        const std::string raw = fmt::format(
            R"(<fcpxml><asset id="i" name="p.jpg" src="file:///p.jpg" hasVideo="1" duration="0s"/>)"
            R"(<asset id="a" name="m.wav" src="file:///m.wav" hasAudio="1"/>)"
            R"(<spine><{0} name="p.jpg"{1} {2}="60s">{3}{4}</{0}></spine></fcpxml>)",
            row.still, clip ? "" : R"( ref="i")", times, clip ? R"(<video ref="i"/>)" : "", row.child);
        PostfixResult r;
        const std::string out = run(raw, r);
        // Confirms that the start really was zeroed and that offset and duration stayed, so that
        // the shifted child is checked against the right still.
        EXPECT_NE(out.find(fmt::format(R"(<{} name="p.jpg"{} {}="0s">)", row.still, clip ? "" : R"( ref="i")", times)),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(row.moved), std::string::npos) << out;
    }
}

// A clip renamed after its file keeps the editor's name as its note, unless it
// has a note; a clip already named after its file, or without a name, gets none.
TEST_F(PostfixFiles, RenamedClipsKeepTheEditorsNameAsNote) {
    PostfixResult r;
    const std::string out = run(R"(<fcpxml><resources><asset id="a" src="file:///m/take.mov"/></resources>
<asset-clip name="Sample accurate&#9;edit" ref="a"/>
<spine><clip name="Sample accurate&#9;edit"><video ref="a"/></clip>
<clip name="Other"><note>keep</note><video ref="a"/></clip>
<clip name="take.mov"><video ref="a"/></clip>
<clip><video ref="a"/></clip></spine></fcpxml>)",
                                r);
    // The asset-clip and the clips "Sample accurate", "Other" and the unnamed one. The clip
    // already called "take.mov" is not counted.
    EXPECT_EQ(r.fixed_clip_name, 4);
    // The character reference in the name stands for a tab, which has to reach the note as a real
    // tab.
    EXPECT_NE(out.find("<asset-clip name=\"take.mov\" ref=\"a\">\n        <note>Sample accurate\tedit</note>"),
              std::string::npos);
    EXPECT_NE(out.find("<clip name=\"take.mov\">\n            <note>Sample accurate\tedit</note>"), std::string::npos);
    EXPECT_NE(out.find("<clip name=\"take.mov\">\n            <note>keep</note>"), std::string::npos);
    // An existing note wins, so the old name "Other" is dropped and not added as a second note.
    EXPECT_EQ(out.find("<note>Other</note>"), std::string::npos);
    EXPECT_EQ(out.find("<note></note>"), std::string::npos);
    // A clip whose first child is the video got no note in front of it.
    EXPECT_NE(out.find("<clip name=\"take.mov\">\n            <video ref=\"a\" />"), std::string::npos);
}

TEST_F(PostfixFiles, NormalFormIsNotCountedButStillNamesTheAsset) {
    PostfixResult r;
    const std::string out = run(
        R"(<fcpxml><asset id="r1" name="Interview" src="file:///tmp/Interview 2"/><asset id="r2" name="b.mov" src="file:///b.mov"/><asset id="r3"/></fcpxml>)",
        r);
    // Each source is already in its final form or missing, so nothing is counted.
    EXPECT_EQ(r.fixed_src, 0);
    // Just "Interview" differs from its file name. The space and number belong to the name,
    // although the file has no extension.
    EXPECT_EQ(r.fixed_name, 1);
    EXPECT_NE(out.find(R"(<asset id="r1" name="Interview 2" src="file:///tmp/Interview 2" />)"), std::string::npos);
    // Without a source there is no file name to take, so no name attribute is added.
    EXPECT_NE(out.find(R"(<asset id="r3" />)"), std::string::npos);
}

TEST_F(PostfixFiles, MalformedInputWritesNothing) {
    PostfixResult r;
    // The exception leaves run() before it reads the output, so whether the file exists can be
    // checked afterwards.
    EXPECT_THROW(run("<fcpxml><asset></fcpxml>", r), convert::XmlSyntaxError);
    EXPECT_FALSE(fs::exists(dir / "out.fcpxml"));
    // A missing input is reported as a file system error, not as a syntax error in an empty
    // document.
    EXPECT_THROW(steps::postfix((dir / "missing").string(), (dir / "out.fcpxml").string(), ""),
                 convert::FileSystemError);
    EXPECT_FALSE(fs::exists(dir / "out.fcpxml"));
}

// The braces around the stream close it, so the input is completely on disk before postfix reads
// it.
TEST_F(PostfixFiles, UnwritableOutputFailsAndKeepsWhatWasThere) {
    { std::ofstream(dir / "in.raw") << "<fcpxml><project/></fcpxml>"; }
    // A directory at the output path makes the final write fail even though the input is valid.
    fs::create_directory(dir / "out.fcpxml");
    EXPECT_THROW(steps::postfix((dir / "in.raw").string(), (dir / "out.fcpxml").string(), ""),
                 convert::FileSystemError);
    EXPECT_TRUE(fs::is_directory(dir / "out.fcpxml"));
    // The two entries are the input file and the directory; a leftover temporary file would make
    // three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // no temporary left
}

} // namespace
