// The Qt recorder on its own: what reaches the clip file and when, playing from the position
// it stands on, and a machine without any sound device, where nothing is an error and nothing
// waits for ever.

#include "platform/qt/qtrecorder.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "eventloop.h"
#include "scratchtree.h"
#include "virtualsound.h"

namespace qb::qttest {
namespace {

namespace fs = std::filesystem;
using platform::RecorderButton;
using platform::RecorderMode;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double secondsOf(const fs::path& p) {
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    return static_cast<double>(info.frames) / info.samplerate;
}

struct Folder {
    Folder() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("qb-recorder-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// A recorder open on clip.wav in a folder of its own, counting what it reports.
struct OpenRecorder {
    explicit OpenRecorder(const std::string& oldClip) {
        std::ofstream(clip(), std::ios::binary) << oldClip;
        rec.onButtonClick = [this](RecorderButton) { ++clicks; };
        rec.onDone = [this] { ++dones; };
        rec.setDeviceType("WaveAudio");
        rec.setFileName(clip().string());
        rec.command("Open");
    }
    fs::path clip() const { return folder.path / "clip.wav"; }
    Folder folder;
    platform::qt::QtRecorder rec;
    int clicks = 0;
    int dones = 0;
};

class QtRecorderWithSound : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = virtualSoundMissing(); !why.empty()) GTEST_SKIP() << why;
    }
};

TEST_F(QtRecorderWithSound, ARecordingReachesTheClipOnlyBySave) {
    OpenRecorder r("the old clip");
    ASSERT_EQ(r.rec.mode(), RecorderMode::Open);
    // Closed before it was saved: the recording goes, the clip stays.
    r.rec.press(RecorderButton::Record);
    EXPECT_EQ(r.rec.mode(), RecorderMode::Recording);
    EXPECT_EQ(r.clicks, 1);
    spinFor(400);
    r.rec.command("Close");
    EXPECT_EQ(r.rec.mode(), RecorderMode::Closed);
    EXPECT_EQ(readAll(r.clip()), "the old clip");
    EXPECT_EQ(entriesOf(r.folder.path), std::vector<std::string>{"clip.wav"});
    // A press while closed does nothing at all.
    r.rec.press(RecorderButton::Record);
    EXPECT_EQ(r.rec.mode(), RecorderMode::Closed);
    EXPECT_EQ(r.clicks, 1);

    // Stopped, then saved: the clip is the recording, as long as it ran.
    r.rec.command("open");
    r.rec.press(RecorderButton::Record);
    spinFor(1000);
    r.rec.press(RecorderButton::Stop);
    EXPECT_EQ(r.rec.mode(), RecorderMode::Open);
    spinFor(300);
    EXPECT_EQ(readAll(r.clip()), "the old clip");
    r.rec.command("Save");
    const double seconds = secondsOf(r.clip());
    EXPECT_GT(seconds, 0.7);
    EXPECT_LT(seconds, 1.4);
    // A second save has nothing new to write.
    const std::string saved = readAll(r.clip());
    r.rec.command("Save");
    EXPECT_EQ(readAll(r.clip()), saved);
    EXPECT_EQ(entriesOf(r.folder.path), std::vector<std::string>{"clip.wav"});
}

TEST_F(QtRecorderWithSound, PlayGoesOnFromWhereItStoodAndPrevGoesBack) {
    OpenRecorder r("");
    r.rec.press(RecorderButton::Record);
    spinFor(800);
    r.rec.command("Save");
    const std::int64_t clipMs = static_cast<std::int64_t>(secondsOf(r.clip()) * 1000);
    ASSERT_GT(clipMs, 500);

    struct Step {
        const char* before;  // a command given first, or none
        std::int64_t playedMsMin, playedMsMax;
    };
    const std::vector<Step> steps = {
        {nullptr, clipMs - 30, clipMs + 30},  // the whole clip
        {nullptr, 0, 30},                     // already at the end: over at once
        {"Prev", clipMs - 30, clipMs + 30},   // from the start again
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.before ? s.before : "-");
        if (s.before) r.rec.command(s.before);
        const int dones = r.dones;
        r.rec.command("Play");
        EXPECT_EQ(r.rec.mode(), RecorderMode::Playing);
        ASSERT_TRUE(spinUntil([&] { return r.dones > dones; }, clipMs + 3000));
        EXPECT_EQ(r.rec.mode(), RecorderMode::Open);
        EXPECT_GE(r.rec.lastPlaybackMs(), s.playedMsMin);
        EXPECT_LE(r.rec.lastPlaybackMs(), s.playedMsMax);
    }
}

// A recording takes the clip's name only where a regular file or nothing stands, and the clip
// plays only from a regular file in its folder: a fifo would hold the open for ever. Whatever
// else stands under the name is left as it is, and nothing is written anywhere else.
TEST_F(QtRecorderWithSound, ARecordingReplacesOnlyARegularFileOrNothing) {
    struct Case {
        const char* what;
        Entry entry;
        bool saved;
    };
    const Case cases[] = {
        {"missing", Entry::Missing, true},
        {"regular file", Entry::Regular, true},
        {"link inside", Entry::LinkInside, false},
        {"link outside", Entry::LinkOutside, false},
        {"dangling link", Entry::Dangling, false},
        {"link to fifo", Entry::LinkToFifo, false},
        {"link to socket", Entry::LinkToSocket, false},
        {"link to folder", Entry::LinkToFolder, false},
        {"folder", Entry::Folder, false},
        {"fifo", Entry::Fifo, false},
        {"socket", Entry::Socket, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch(c.entry, "clip.wav");
        auto before = scratch.snapshot();
        platform::qt::QtRecorder rec;
        rec.setDeviceType("WaveAudio");
        rec.setFileName(scratch.path());
        rec.command("Open");
        rec.press(RecorderButton::Record);
        spinFor(300);
        rec.command("Save");
        auto now = scratch.snapshot();
        if (c.saved) {
            EXPECT_GT(secondsOf(scratch.path()), 0.1);
            before["folder/clip.wav"] = now["folder/clip.wav"];
        }
        EXPECT_EQ(now, before) << "changed:" << changes(before, now);
        rec.command("Play");
        EXPECT_EQ(rec.mode(), c.saved ? RecorderMode::Playing : RecorderMode::Open);
        rec.command("Close");
    }
}

TEST_F(QtRecorderWithSound, AClipThatIsNoSoundPlaysNothing) {
    // A peer may send anything under the clip's name.
    for (const std::string& bytes :
         {std::string("not a wave"), std::string(), std::string("RIFF\x10\0\0\0WAVEfmt ", 16)}) {
        OpenRecorder r(bytes);
        r.rec.command("Play");
        r.rec.press(RecorderButton::Play);
        EXPECT_EQ(r.rec.mode(), RecorderMode::Open);
        spinFor(200);
        EXPECT_EQ(r.dones, 0);
        EXPECT_EQ(readAll(r.clip()), bytes);
    }
}

// Run in a process of its own (a death test re-runs the binary), so that Qt meets the missing
// sound server at its first look: it never looks again in a process.
void withoutAnySoundServer() {
    qputenv("PULSE_SERVER", "unix:/nonexistent/quinbarrow-test/native");
    std::vector<std::string> problems;
    auto check = [&](bool ok, const char* what) {
        if (!ok) problems.push_back(what);
    };
    {
        OpenRecorder r("the old clip");
        check(!r.rec.inputAvailable() && !r.rec.outputAvailable(), "no devices");
        check(r.rec.mode() == RecorderMode::Open, "opens without devices");
        // Record waits for Qt's list of devices, then reports the press all the same.
        r.rec.press(RecorderButton::Record);
        check(spinUntil([&] { return r.clicks == 1; }, 5000), "record reported");
        check(r.rec.mode() == RecorderMode::Open, "nothing recording");
        check(entriesOf(r.folder.path) == std::vector<std::string>{"clip.wav"},
              "no recording file");
        r.rec.command("Save");
        check(readAll(r.clip()) == "the old clip", "save keeps the clip");
        r.rec.command("Play");
        r.rec.press(RecorderButton::Play);
        check(r.clicks == 2, "play reported");
        check(r.rec.mode() == RecorderMode::Open, "nothing playing");
        spinFor(200);
        check(r.dones == 0, "no playback to end");
        r.rec.command("Close");
        check(r.rec.mode() == RecorderMode::Closed, "closes");
    }
    for (const auto& p : problems) std::fprintf(stderr, "failed: %s\n", p.c_str());
    std::fflush(stderr);
    _exit(problems.empty() ? 0 : 1);
}

TEST(QtRecorderWithoutSound, NothingToRecordOrHearIsNoError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(withoutAnySoundServer(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qb::qttest
