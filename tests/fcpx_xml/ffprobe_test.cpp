#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fcpx_xml/ffprobe.h"
#include "fcpx_xml/format_info.h"
#include "support/scratch_dir.h"

using namespace fcpx_xml;
namespace fs = std::filesystem;

namespace {

bool have_ffmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0; }

// Tiny real media made once for the suite.
class FfprobeMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!have_ffmpeg()) return;
        scratch = std::make_unique<support::ScratchDir>();
        dir = scratch->dir().string();
        const std::string make = "cd '" + dir + "' && ";
        auto run = [&](const std::string& args) { ASSERT_EQ(std::system((make + args).c_str()), 0) << args; };
        run("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 1 hd.mp4");
        run("ffmpeg -v error -y -f lavfi -i testsrc=size=1080x1920:rate=25 -frames:v 1 portrait.mov");
        run("ffmpeg -v error -y -f lavfi -i testsrc=size=3840x2160:rate=25 -frames:v 1 uhd.mp4");
        run("ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=25 -frames:v 1 still.png");
        run("ffmpeg -v error -y -f lavfi -i sine=duration=0.1 audio.wav");
        run("cp hd.mp4 ./-dash.mp4 && printf 'not media' > text.txt");
        // Names a media library could read as a protocol: copies of other media.
        run("cp portrait.mov 'concat:hd.mp4|uhd.mp4' && mkdir -p http:/127.0.0.1:9 && cp still.png http:/127.0.0.1:9/x.mp4");
        run("mkfifo fifo.mov && mkdir folder.mov");
        // Containers whose answers differ in shape: programs, side data, cover art, damage.
        const std::string small = "ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=0.08 ";
        for (const char* name : {"clip.mkv", "clip.avi", "clip.flv", "clip.gif", "clip.mpg", "clip.nut"})
            run(small + name);
        run(small + "-pix_fmt yuv420p clip.y4m");
        run(small + "-frames:v 1 clip.jpg");
        run("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25:duration=0.08 -c:v mpeg2video clip.mxf");
        run("ffmpeg -v error -y -f lavfi -i testsrc=size=1440x1080:rate=25:duration=0.08 -f mpegts clip.m2ts");
        run("ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=25:duration=0.08 -f lavfi -i sine=duration=0.08 "
            "-map 1 -map 0 -program title=A:st=0 -program title=B:st=1 programs.ts");
        run("ffmpeg -v error -y -f lavfi -i sine=duration=0.1 -i clip.jpg -map 0 -map 1 -c:v copy "
            "-disposition:v attached_pic cover.mp3");
        run("ffmpeg -v error -y -f lavfi -i sine=duration=0.1 audio.m4a");
        run("head -c 3000 hd.mp4 > truncated.mp4 && : > empty.mov && cp still.png 'frame%03d.png'");
        // Audio streams of several layouts: two mono, one stereo, video first, six channels in MXF.
        const std::string mono = "-f lavfi -i anullsrc=r=48000:cl=mono ", stereo = "-f lavfi -i anullsrc=r=48000:cl=stereo ";
        run("ffmpeg -v error -y " + mono + mono + "-map 0 -map 1 -t 0.2 -c:a pcm_s16le two_mono.mov");
        run("ffmpeg -v error -y " + stereo + "-t 0.2 -c:a pcm_s16le one_stereo.mov");
        run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=0.2 " + stereo + mono +
            "-map 0 -map 1 -map 2 -t 0.2 -c:v mpeg4 -c:a pcm_s16le video_stereo_mono.mov");
        run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=0.2 -f lavfi -i anullsrc=r=48000:cl=5.1 "
            "-map 0 -map 1 -t 0.2 -c:v mpeg2video -c:a pcm_s16le surround.mxf");
        run("ffmpeg -v error -y -f lavfi -i sine=duration=0.1 -metadata REPLAYGAIN_TRACK_GAIN='-3.5 dB' gain.mp3");
        // Interlaced and long-GOP video, whose frame size stream analysis may
        // settle only by decoding: one run writes them all.
        run("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25:duration=0.08 "
            "-c:v libx264 -preset ultrafast -flags +ildct+ilme -x264opts tff=1 interlaced.mov "
            "-c:v libx265 -preset ultrafast -x265-params log-level=error hevc.mp4 "
            "-c:v dvvideo -s 720x576 -pix_fmt yuv420p pal.dv "
            "-c:v mpeg2video -flags +ildct+ilme -top 1 -f vob interlaced.vob");
    }
    static void TearDownTestSuite() { scratch.reset(); }
    void SetUp() override {
        if (dir.empty()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    }
    static std::string path(const char* name) { return dir + "/" + name; }
    static inline std::unique_ptr<support::ScratchDir> scratch;
    static inline std::string dir;
};

TEST_F(FfprobeMedia, ProbesFrameSizesOfRealMedia) {
    Ffprobe probe;
    EXPECT_EQ(probe.probe(path("hd.mp4")), "1920x1080");
    EXPECT_EQ(probe.probe(path("portrait.mov")), "1080x1920");
    EXPECT_EQ(probe.probe(path("uhd.mp4")), "3840x2160");
    EXPECT_EQ(probe.probe(path("still.png")), "1280x720");
    EXPECT_EQ(probe.probe(path("audio.wav")), "");   // no video stream: prints nothing
    EXPECT_EQ(probe.probe(path("text.txt")), "");    // ffprobe fails
    EXPECT_EQ(probe.probe(path("missing.mov")), ""); // nothing to probe
    EXPECT_EQ(probe.probe_count(), 6u);
}

TEST_F(FfprobeMedia, FormatNamesFromUrls) {
    Ffprobe probe;
    EXPECT_EQ(format_name(25, "file://" + path("hd.mp4"), probe), "FFVideoFormat1080p25.0");
    EXPECT_EQ(format_name(29.97, "file://" + path("portrait.mov"), probe), "FFVideoFormat1080p29.97");
    EXPECT_EQ(format_name(23.98, "file://" + path("uhd.mp4"), probe), "FFVideoFormat3840x2160p23.98");
    EXPECT_EQ(format_name(50, "file://" + path("still.png"), probe), "FFVideoFormat1280x720p50.0");
    EXPECT_EQ(format_name(25, "file://" + path("audio.wav"), probe), "");
    EXPECT_EQ(format_name(25, "file://" + path("hd%2Emp4"), probe), "FFVideoFormat1080p25.0");  // percent-decoded
    // The relative path "localhost/..." normally names nothing: no probe runs.
    EXPECT_EQ(format_name(25, "file://localhost" + path("hd.mp4"), probe), "");
    EXPECT_EQ(probe.probe_count(), 5u);  // the decoded path was cached already
}

TEST_F(FfprobeMedia, RelativePathStartingWithDashIsNoOption) {
    EXPECT_EQ(ffprobe_arguments("ffprobe", "-dash.mp4"),
              (std::vector<std::string>{"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=height,width", "-of", "csv=s=x:p=0", "-protocol_whitelist", "file",
                                        "./-dash.mp4"}));
    EXPECT_EQ(ffprobe_arguments("ffprobe", "-dash.mp4", ProbeQuery::audio_channels),
              (std::vector<std::string>{"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                        "stream=channels", "-of", "csv=p=0", "-protocol_whitelist", "file",
                                        "./-dash.mp4"}));
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    Ffprobe probe;
    const std::string result = probe.probe("-dash.mp4");
    fs::current_path(cwd);
    EXPECT_EQ(result, "1920x1080");
}

// In process or through the program, every kind of media gives the same text,
// for each query.
TEST_F(FfprobeMedia, InProcessAnswersAreTheProgramsAnswers) {
    const struct {
        ProbeQuery query;
        std::size_t answered;  // at least
    } queries[] = {{ProbeQuery::frame_size, 24}, {ProbeQuery::audio_channels, 9}};
    for (const auto& q : queries) {
        Ffprobe in_process, program("ffprobe");
        std::size_t answered = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string p = entry.path().string();
            if (!entry.is_regular_file()) continue;
            const std::string answer = in_process.probe(p, q.query);
            EXPECT_EQ(answer, program.probe(p, q.query)) << p;
            answered += !answer.empty();
        }
        EXPECT_GE(answered, q.answered);
    }
    Ffprobe probe;
    EXPECT_EQ(probe.probe(path("programs.ts")), "\n1280x720x\n\n\n1280x720x");  // programs first
    EXPECT_EQ(probe.probe(path("cover.mp3")), "640x360");  // the cover is a video stream
    EXPECT_EQ(probe.probe(path("programs.ts"), ProbeQuery::audio_channels), "1\n\n\n1");
    EXPECT_EQ(probe.probe(path("gain.mp3"), ProbeQuery::audio_channels), "1,");  // side data: one empty line, trimmed
}

TEST_F(FfprobeMedia, AudioStreamLayouts) {
    const struct {
        const char* name;
        const char* channels;
    } cases[] = {
        {"two_mono.mov", "1\n1"},           {"one_stereo.mov", "2"}, {"video_stereo_mono.mov", "2\n1"},
        {"surround.mxf", "6"},              {"audio.wav", "1"},      {"hd.mp4", ""},  // no audio stream
        {"text.txt", ""},                   {"missing.mov", ""},
    };
    Ffprobe probe;
    for (const auto& c : cases) EXPECT_EQ(probe.probe(path(c.name), ProbeQuery::audio_channels), c.channels) << c.name;
}

// Each query of each file is probed once, apart from the other query.
TEST_F(FfprobeMedia, CachesEachQueryOfAPathOnce) {
    Ffprobe probe;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(probe.probe(path("video_stereo_mono.mov")), "320x240");
        EXPECT_EQ(probe.probe(path("video_stereo_mono.mov"), ProbeQuery::audio_channels), "2\n1");
    }
    probe.prefetch({path("two_mono.mov"), path("video_stereo_mono.mov")}, 2, ProbeQuery::audio_channels);
    EXPECT_EQ(probe.probe_count(), 3u);
    EXPECT_EQ(probe.probe(path("two_mono.mov"), ProbeQuery::audio_channels), "1\n1");
    EXPECT_EQ(probe.probe_count(), 3u);
}

// Loading libavformat costs more than converting a small document: only a
// media file on disk warrants it.
TEST_F(FfprobeMedia, LibraryIsLoadedOnlyForAFileToProbe) {
    const auto loaded = [] {
        std::ifstream maps("/proc/self/maps");
        return std::string(std::istreambuf_iterator<char>(maps), {}).find("libavformat") != std::string::npos;
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, with nothing loaded yet
    EXPECT_EXIT(
        {
            Ffprobe probe;
            probe.prefetch({path("missing.mov"), path("folder.mov"), path("fifo.mov")});
            const bool before = loaded();
            probe.probe(path("hd.mp4"));
            std::exit(!before && loaded() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A FIFO would block the probe forever; a folder or a device is no media file.
TEST_F(FfprobeMedia, OnlyRegularFilesAreProbed) {
    Ffprobe probe;
    for (const std::string& p : {path("fifo.mov"), path("folder.mov"), std::string("/dev/null"), std::string("/dev/zero")})
        EXPECT_EQ(probe.probe(p), "") << p;
    EXPECT_EQ(probe.probe_count(), 0u);
}

// A file name that reads as a URL is the file of that name, and nothing else.
TEST_F(FfprobeMedia, NamesLikeUrlsAreReadAsLocalFiles) {
    const struct {
        const char* name;
        const char* size;
    } cases[] = {
        {"concat:hd.mp4|uhd.mp4", "1080x1920"},  // not the two files it names
        {"http://127.0.0.1:9/x.mp4", "1280x720"},  // no network connection
    };
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    Ffprobe relative, absolute;
    for (const auto& c : cases) {
        EXPECT_EQ(relative.probe(c.name), c.size) << c.name;
        EXPECT_EQ(absolute.probe(path(c.name)), c.size) << c.name;
    }
    fs::current_path(cwd);
}

TEST_F(FfprobeMedia, CachesEachPathOnce) {
    Ffprobe probe;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(probe.probe(path("hd.mp4")), "1920x1080");
        EXPECT_EQ(probe.probe(path("missing.mov")), "");
    }
    EXPECT_EQ(probe.probe_count(), 1u);
}

TEST_F(FfprobeMedia, PrefetchGivesTheSameAnswersAsProbingOneByOne) {
    std::vector<std::string> paths;
    for (const char* name : {"hd.mp4", "portrait.mov", "uhd.mp4", "still.png", "audio.wav", "text.txt", "missing.mov"})
        paths.push_back(path(name));
    for (int i = 0; i < 4; ++i) {  // more paths than children in flight, and repeats
        const std::string copy = path(("copy" + std::to_string(i) + (i % 2 ? ".png" : ".mp4")).c_str());
        if (!fs::exists(copy)) fs::copy_file(path(i % 2 ? "still.png" : "portrait.mov"), copy);
        paths.push_back(copy);
        paths.push_back(paths[static_cast<std::size_t>(i) % 7]);
    }
    Ffprobe concurrent, sequential;
    concurrent.prefetch(paths, 3);
    const std::size_t started = concurrent.probe_count();
    EXPECT_EQ(started, 10u);  // every distinct existing path once
    for (const auto& p : paths) EXPECT_EQ(concurrent.probe(p), sequential.probe(p)) << p;
    EXPECT_EQ(concurrent.probe_count(), started);  // all answers came from the cache
    EXPECT_EQ(sequential.probe_count(), started);
}

// Stand-in programs show how the runner treats exit statuses and odd outputs.
class FakeProbe : public ::testing::Test {
protected:
    void SetUp() override { scratch.write("media", "x"); }
    std::string program(const std::string& body) {
        const std::string file = dir + "/probe" + std::to_string(count++);
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }
    support::ScratchDir scratch;
    std::string dir = scratch.dir().string();
    int count = 0;
};

TEST_F(FakeProbe, StatusAndOutputDecideTheAnswer) {
    const std::string media = dir + "/media";
    EXPECT_EQ(Ffprobe(program("printf ' 640x480 \\n\\n'")).probe(media), " 640x480");
    EXPECT_EQ(Ffprobe(program("echo 1920x1080; exit 1")).probe(media), "");
    EXPECT_EQ(Ffprobe(program("printf '\\377\\376x'")).probe(media), "");  // not UTF-8
    EXPECT_EQ(Ffprobe(program("head -c 200000 /dev/zero | tr '\\0' 'x'")).probe(media), "");  // no frame size
    EXPECT_EQ(Ffprobe(program("kill -9 $$")).probe(media), "");
    EXPECT_EQ(Ffprobe(program("for last; do :; done; echo \"$8|$last\"")).probe(media), "csv=s=x:p=0|" + media);
}

// A probe that does not end in time gives no answer, and does not hold up the others.
TEST_F(FakeProbe, SlowProbesRunOutOfTime) {
    const std::string media = dir + "/media", other = dir + "/other";
    std::ofstream(other) << "y";
    const auto limit = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Ffprobe(program("exec sleep 30"), limit).probe(media), "");
    EXPECT_EQ(Ffprobe(program("echo 640x480; exec sleep 30"), limit).probe(media), "");
    // A grandchild that keeps the output open does not keep the probe waiting.
    EXPECT_EQ(Ffprobe(program("sleep 5 & wait"), limit).probe(media), "");
    Ffprobe mixed(program("for last; do :; done; case $last in *media) exec sleep 30;; esac; echo 640x480"), limit);
    mixed.prefetch({media, other}, 2);
    EXPECT_EQ(mixed.probe(media), "");
    EXPECT_EQ(mixed.probe(other), "640x480");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(FakeProbe, MissingProgramGivesEmptyNames) {
    Ffprobe probe("convert-test-no-such-ffprobe");
    EXPECT_EQ(probe.probe(dir + "/media"), "");
    EXPECT_EQ(format_name(25, "file://" + dir + "/media", probe), "");
    EXPECT_EQ(probe.probe_count(), 0u);
}

} // namespace
