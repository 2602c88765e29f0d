// A voice clip with real sound between two nodes over real loopback connections: Ann records
// three seconds of the virtual microphone's tone, sends the clip to Bob, and Bob's node plays
// it to the end by itself. Runs on the virtual sound card only (see virtualsound.h).

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QHostAddress>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "eventloop.h"
#include "platform/qt/qtrecorder.h"
#include "qthost.h"
#include "scratchtree.h"
#include "spyrecorder.h"
#include "virtualsound.h"

namespace qb::qttest {
namespace {

namespace fs = std::filesystem;

// What a wave file holds, read back by libsndfile rather than by the recorder's own code.
struct Wave {
    bool opened = false;
    int format = 0;
    int sampleRate = 0;
    int channels = 0;
    double seconds = 0;
    double meanAbs = 0;  // of the 16-bit samples
};

Wave readWave(const fs::path& p) {
    Wave w;
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (!f) return w;
    w.opened = true;
    w.format = info.format;
    w.sampleRate = info.samplerate;
    w.channels = info.channels;
    w.seconds = info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0;
    std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got =
        sf_read_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    double sum = 0;
    for (sf_count_t i = 0; i < got; ++i) sum += std::abs(static_cast<int>(samples[i]));
    w.meanAbs = got > 0 ? sum / static_cast<double>(got) : 0;
    return w;
}

// The plain PCM header of a wave file: RIFF, WAVE, and a fmt chunk of tag 1 and 16 bits.
bool isPlainPcmWave(const std::string& bytes) {
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return false;
    const std::size_t fmt = bytes.find("fmt ", 12);
    if (fmt == std::string::npos || fmt + 24 > bytes.size()) return false;
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                           << 8;
    };
    return u16(fmt + 8) == 1 && u16(fmt + 22) == 16;
}

// A node that records and plays through the sound devices, with a spy in between.
struct SoundHost {
    SoundHost(const std::string& ip, const std::string& name, int port)
        : host(ip, name, port, &recorder) {}
    fs::path clip() const { return host.dir / "app" / "QB_SoundFile.wav"; }

    platform::qt::QtRecorder real;
    SpyRecorder recorder{real};
    QtHost host;
};

TEST(VoiceClipWithRealSound, RecordedSentAndPlayedToTheEnd) {
    if (const std::string why = virtualSoundMissing(); !why.empty()) GTEST_SKIP() << why;
    const int port = freePortOn({QHostAddress("127.0.0.22"), QHostAddress("127.0.0.23")});
    ASSERT_NE(port, 0);
    SoundHost ann("127.0.0.22", "Ann", port);
    SoundHost bob("127.0.0.23", "Bob", port);
    ASSERT_TRUE(ann.host.connectTo(bob.host));

    // Ann presses record and does nothing else.
    ASSERT_EQ(ann.real.mode(), platform::RecorderMode::Open);
    std::vector<std::string> annFiles = entriesOf(ann.clip().parent_path());
    annFiles.push_back(ann.clip().filename());
    std::sort(annFiles.begin(), annFiles.end());
    annFiles.erase(std::unique(annFiles.begin(), annFiles.end()), annFiles.end());
    std::size_t mark = ann.recorder.log.size();
    ann.host.node->MMControl1().press(platform::RecorderButton::Record);
    ASSERT_TRUE(spinUntil([&] { return ann.recorder.since(mark).size() >= 5; }, 10'000));
    EXPECT_EQ(ann.recorder.since(mark),
              (std::vector<std::string>{"[press]", "(click)", "Save", "Close", "Open"}));
    const std::string clip = readAll(ann.clip());
    EXPECT_TRUE(isPlainPcmWave(clip));
    const Wave recorded = readWave(ann.clip());
    ASSERT_TRUE(recorded.opened);
    EXPECT_EQ(recorded.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_GT(recorded.seconds, 2.5);
    EXPECT_LT(recorded.seconds, 3.8);
    // The tone plays at half of full scale: its mean is near 10,400, silence's near 0. A busy
    // sound server may start the input late, and the recorder fills that time with silence.
    EXPECT_GT(recorded.meanAbs, 3000);
    // The recording took the clip's name and left nothing else behind.
    EXPECT_EQ(entriesOf(ann.clip().parent_path()), annFiles);

    // Ann sends it to Bob.
    mark = ann.recorder.log.size();
    const std::size_t bobMark = bob.recorder.log.size();
    ann.host.node->frmMain().tvwConnects.select("Bob127.0.0.23");
    ann.host.node->cmdSendSound_Click();
    EXPECT_FALSE(ann.host.node->frmMain().cmdSendSoundEnabled.get());
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto log = bob.recorder.since(bobMark);
            return !log.empty() && log.back() == "Prev";
        },
        30'000));
    EXPECT_EQ(bob.recorder.since(bobMark),
              (std::vector<std::string>{"Close", "open", "Play", "(done)", "Prev"}));
    EXPECT_EQ(readAll(bob.clip()), clip);
    EXPECT_TRUE(bob.host.transcriptHas("Getting QB_SoundFile.wav from Ann."))
        << bob.host.transcript();
    EXPECT_TRUE(bob.host.transcriptHas("File successfully downloaded from Ann."))
        << bob.host.transcript();
    // Played to the end: every frame of the clip went to the output.
    EXPECT_GE(bob.real.lastPlaybackMs(), static_cast<std::int64_t>(recorded.seconds * 1000) - 30);
    EXPECT_EQ(ann.recorder.since(mark), (std::vector<std::string>{"Save", "Close", "Open"}));
    EXPECT_TRUE(ann.host.node->frmMain().cmdSendSoundEnabled.get());
    EXPECT_TRUE(bob.host.node->frmMain().cmdSendSoundEnabled.get());
    EXPECT_EQ(bob.host.node->state().voiceClipPending, 0);
    EXPECT_TRUE(ann.host.view.boxes().empty());
    EXPECT_TRUE(bob.host.view.boxes().empty());
}

}  // namespace
}  // namespace qb::qttest
