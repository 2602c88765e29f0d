// The voice clip between simulated nodes: recording on the clip timer, the send and the
// arrival message by message with the recorder's commands on both sides, the send button's
// states, a clip cut off, names that only look like the clip's, and another download that
// ends while a clip is arriving.

#include "conversation/voiceclip.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sharing/transfers.h"
#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

namespace fs = std::filesystem;
using platform::RecorderButton;
using platform::RecorderMode;
using Strings = std::vector<std::string>;

const std::string clip = "QB_SoundFile.wav";
const std::string noRecipient =
    "You must first select who you want to send sound to from Connections/Chat window.";
const std::string notFound = "print,File not found or currenty open. Refresh directory.";

// The recorder's log from mark on, commands only.
Strings commandsSince(const Host& h, std::size_t mark) {
    Strings out;
    const auto& log = h.recorder.log();
    for (std::size_t i = mark; i < log.size(); ++i) {
        const std::string& e = log[i];
        if (!e.empty() && e.front() != '[' && e.find('=') == std::string::npos) out.push_back(e);
    }
    return out;
}

class Clip : public ::testing::Test {
protected:
    void SetUp() override { w.connect(ann, bob); }

    // The user presses record and waits for the clip timer.
    void record(Host& h, const std::string& bytes) {
        h.recorder.setRecordedBytes(bytes);
        h.recorder.press(RecorderButton::Record);
        w.run(conversation::clipTimerMs + 100);
    }
    void download(Host& to, Host& from, const std::string& name) {
        to.form().lstFiles.clear();
        to.form().lstFiles.add(name);
        to.form().lstFiles.select(0);
        to.select(from.form().txtName.get());
        to.node->cmdRequestFile_Click();
    }
    bool enabled(Host& h) { return h.form().cmdSendSoundEnabled.get(); }

    // On the plain wire, whose exchange the clip's tests follow message by message; the lane
    // moves a clip like any other file (TwoNodes).
    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann", {}, false);
    Host& bob = w.addHost("10.0.0.2", "Bob", {}, false);
};

TEST_F(Clip, StartUpOpensTheRecorderOnTheClipFileAndShutDownSavesAndCloses) {
    EXPECT_EQ(ann.recorder.log(),
              (Strings{"DeviceType=WaveAudio", "FileName=" + (ann.app / clip).string(), "Open"}));
    EXPECT_EQ(ann.recorder.mode(), RecorderMode::Open);
    EXPECT_EQ(ann.st().voiceClipPending, 0);
    // Ending the program in the middle of a recording saves what there is of it.
    ann.recorder.setRecordedBytes("half a clip");
    ann.recorder.press(RecorderButton::Record);
    w.run(1000);
    const std::size_t mark = ann.recorder.log().size();
    ann.node->Form_Unload();
    EXPECT_EQ(commandsSince(ann, mark), (Strings{"Save", "Close"}));
    EXPECT_EQ(readFile(ann.app / clip), "half a clip");
}

TEST_F(Clip, RecordingRunsFromThePressToTheTimerAndPlayingEndsWithPrev) {
    ann.put("app", clip, "the clip before");
    ann.recorder.setRecordedBytes("the new clip");
    std::size_t mark = ann.recorder.log().size();
    ann.recorder.press(RecorderButton::Record);
    w.advance(1000);
    // Pressed again while the timer runs, record starts the three seconds anew.
    ann.recorder.press(RecorderButton::Record);
    const std::int64_t secondPress = w.clock.nowMs();
    ASSERT_TRUE(w.runUntil([&] { return !commandsSince(ann, mark).empty(); }, 10'000));
    EXPECT_EQ(w.clock.nowMs() - secondPress, conversation::clipTimerMs);
    w.run(100);
    EXPECT_EQ(commandsSince(ann, mark), (Strings{"Save", "Close", "Open"}));
    EXPECT_EQ(readFile(ann.app / clip), "the new clip");
    EXPECT_EQ(ann.recorder.mode(), RecorderMode::Open);

    // Play: when the recorder reports the end, the node sends it back to the start.
    mark = ann.recorder.log().size();
    ann.recorder.press(RecorderButton::Play);
    w.run();
    EXPECT_EQ(ann.recorder.plays(), 1);
    EXPECT_EQ(commandsSince(ann, mark), (Strings{"Prev"}));
    EXPECT_TRUE(ann.boxes().empty());
}

TEST_F(Clip, WithoutSoundDevicesTheUserIsToldAndNothingWaits) {
    ann.put("app", clip, "the clip before");
    ann.recorder.setDevices(false, false);
    const std::size_t mark = ann.recorder.log().size();
    ann.recorder.press(RecorderButton::Record);
    ann.recorder.press(RecorderButton::Play);
    w.run();
    ASSERT_EQ(ann.boxes().size(), 2u);
    EXPECT_NE(ann.boxes()[0].find("no sound input"), std::string::npos);
    EXPECT_NE(ann.boxes()[1].find("no sound output"), std::string::npos);
    EXPECT_TRUE(commandsSince(ann, mark).empty());
    EXPECT_EQ(readFile(ann.app / clip), "the clip before");

    // A clip arriving at a node without output is kept, and plays once there is one.
    bob.recorder.setDevices(false, false);
    ann.recorder.setDevices(true, true);
    record(ann, "a clip for Bob");
    ann.select("Bob");
    ann.node->cmdSendSound_Click();
    w.run();
    EXPECT_EQ(readFile(bob.app / clip), "a clip for Bob");
    EXPECT_EQ(bob.recorder.plays(), 0);
    EXPECT_TRUE(bob.boxes().empty());
    EXPECT_TRUE(enabled(bob));
    bob.recorder.setDevices(false, true);
    bob.recorder.press(RecorderButton::Play);
    w.run();
    EXPECT_EQ(bob.recorder.plays(), 1);
}

TEST_F(Clip, AnnSendsAClipToBobMessageByMessage) {
    const std::string bytes = everyByte(5000, 9);
    record(ann, bytes);
    bob.put("app", clip, "Bob's own recording");
    const std::size_t mark = w.log.size();
    const std::size_t annMark = ann.recorder.log().size();
    const std::size_t bobMark = bob.recorder.log().size();
    ann.select("Bob");
    ann.node->cmdSendSound_Click();
    w.run();

    EXPECT_EQ(w.sentSince(mark, ann, bob),
              (Strings{"makeFile,2," + clip, "moreFile,2," + bytes.substr(0, 4064),
                       "moreFile,2," + bytes.substr(4064), "fileDone,2"}));
    EXPECT_EQ(w.sentSince(mark, bob, ann), (Strings{"setupFile,2,2", "sendFile,2", "sendFile,2"}));
    EXPECT_EQ(commandsSince(ann, annMark), (Strings{"Save", "Close", "Open"}));
    EXPECT_EQ(commandsSince(bob, bobMark), (Strings{"Close", "open", "Play", "Prev"}));
    EXPECT_EQ(bob.recorder.plays(), 1);
    EXPECT_EQ(readFile(bob.app / clip), bytes);
    EXPECT_TRUE(entries(bob.down).empty());
    const std::string t = bob.transcript();
    const auto getting = t.find("\r\nGetting QB_SoundFile.wav from Ann.");
    const auto done = t.find("\r\nFile successfully downloaded from Ann.");
    EXPECT_NE(getting, std::string::npos);
    EXPECT_NE(done, std::string::npos);
    EXPECT_LT(getting, done);
    EXPECT_TRUE(enabled(ann));
    EXPECT_TRUE(enabled(bob));
    EXPECT_EQ(bob.st().voiceClipPending, 0);
    EXPECT_EQ(ann.node->transfers().openFileCount(), 0);
    EXPECT_EQ(bob.node->transfers().openFileCount(), 0);
}

TEST_F(Clip, TheButtonIsOffFromTheClickUntilTheLastChunkHasGone) {
    record(ann, everyByte(40'000, 4));
    ann.select("Bob");
    ann.node->cmdSendSound_Click();
    EXPECT_FALSE(enabled(ann));
    EXPECT_EQ(ann.recorder.mode(), RecorderMode::Closed);
    // Bob's is off from the announcement on, until the clip is complete.
    ASSERT_TRUE(w.runUntil([&] { return bob.st().voiceClipPending != 0; }));
    EXPECT_FALSE(enabled(bob));
    EXPECT_EQ(bob.recorder.mode(), RecorderMode::Closed);
    // Ann's file stays open until her node has sent the end of it.
    while (ann.node->transfers().openFileCount() != 0) {
        EXPECT_FALSE(enabled(ann));
        EXPECT_FALSE(enabled(bob));
        ASSERT_TRUE(w.scheduler.step());
    }
    EXPECT_TRUE(enabled(ann));
    EXPECT_EQ(ann.recorder.mode(), RecorderMode::Open);
    w.run();
    EXPECT_TRUE(enabled(bob));
    EXPECT_EQ(bob.recorder.mode(), RecorderMode::Open);
}

TEST_F(Clip, WithoutAUsableRecipientNothingIsSentAndTheButtonStaysOn) {
    Host& cy = w.addHost("10.0.0.3", "Cy");
    w.connect(bob, cy);
    w.run();
    ann.put("app", clip, "a clip");
    const auto* bobEntry = ann.form().tvwConnects.find("Bob10.0.0.2");
    ASSERT_NE(bobEntry, nullptr);
    const auto under = ann.form().tvwConnects.children("Bob10.0.0.2");
    ASSERT_EQ(under.size(), 1u);
    const std::string subNode = under[0]->key;

    struct Case {
        const char* what;
        std::function<void()> select;
    };
    const std::vector<Case> cases = {
        {"nothing selected", [&] { ann.form().tvwConnects.select(""); }},
        {"a sub-node selected", [&] { ann.form().tvwConnects.select(subNode); }},
        // The tree still shows Bob, but the connection is gone.
        {"a connection no longer there",
         [&] {
             ann.select("Bob");
             ann.st().Winsock1.at(static_cast<std::size_t>(ann.slotOf("Bob")))->close();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.select();
        ann.view.clear();
        ann.form().cmdSendSoundEnabled = false;
        const std::size_t mark = w.log.size();
        const std::size_t recMark = ann.recorder.log().size();
        ann.node->cmdSendSound_Click();
        w.run();
        EXPECT_EQ(ann.boxes(), Strings{noRecipient});
        EXPECT_TRUE(enabled(ann));
        EXPECT_EQ(ann.recorder.mode(), RecorderMode::Open);
        const Strings cmds = commandsSince(ann, recMark);
        ASSERT_FALSE(cmds.empty());
        EXPECT_EQ(cmds.back(), "Open");
        EXPECT_TRUE(w.sentSince(mark, ann, bob).empty());
        EXPECT_EQ(ann.node->transfers().openFileCount(), 0);
    }
}

TEST_F(Clip, OfTwoPeersOfOneNameTheSelectedOneGetsTheClip) {
    Host& bob2 = w.addHost("10.0.0.7", "Bob");
    w.connect(ann, bob2);
    ann.put("app", clip, "for the second Bob");
    ann.form().tvwConnects.select("Bob10.0.0.7");
    const std::size_t mark = w.log.size();
    ann.node->cmdSendSound_Click();
    w.run();
    EXPECT_TRUE(w.sentSince(mark, ann, bob).empty());
    EXPECT_EQ(readFile(bob2.app / clip), "for the second Bob");
}

TEST_F(Clip, AClipThatCannotBeOpenedWaitsForTheEndOfAnotherOutgoingFile) {
    // No recording was ever made: there is no clip file to send.
    ASSERT_FALSE(fs::exists(ann.app / clip));
    const std::size_t mark = w.log.size();
    ann.select("Bob");
    ann.node->cmdSendSound_Click();
    w.run();
    EXPECT_EQ(w.sentSince(mark, ann, bob), Strings{notFound});
    EXPECT_FALSE(enabled(ann));
    EXPECT_EQ(ann.recorder.mode(), RecorderMode::Closed);
    EXPECT_TRUE(ann.boxes().empty());
    // Any other file that Ann sends to its end brings both back.
    ann.put("share", "a.txt", "abc");
    download(bob, ann, "a.txt");
    w.run();
    EXPECT_EQ(readFile(bob.down / "a.txt"), "abc");
    EXPECT_TRUE(enabled(ann));
    EXPECT_EQ(ann.recorder.mode(), RecorderMode::Open);
}

// --- Arrivals against a peer played by hand ----------------------------------------------

class ClipFromRawPeer : public Clip {
protected:
    void SetUp() override {
        Clip::SetUp();
        eve.connectTo(bob);
        bob.put("app", clip, "Bob's own recording");
        ann.put("share", "a.txt", "a small file");
    }
    Strings say(const std::string& m) { return eve.exchange(m); }
    RawPeer eve{w, "10.0.0.9", "Eve"};
};

TEST_F(ClipFromRawPeer, AClipCutOffMidwayWaitsForTheNextDownloadToEnd) {
    std::size_t mark = bob.recorder.log().size();
    ASSERT_EQ(say("makeFile,4," + clip), Strings{"setupFile,4,2"});
    say("moreFile,2,the first half of a clip");
    eve.sock->close();
    w.run();
    EXPECT_EQ(bob.st().voiceClipPending, -1);
    EXPECT_FALSE(enabled(bob));
    EXPECT_EQ(bob.recorder.mode(), RecorderMode::Closed);
    EXPECT_EQ(commandsSince(bob, mark), Strings{"Close"});
    EXPECT_EQ(readFile(bob.app / clip), "Bob's own recording");

    // Some other download ends: it reopens the recorder and plays the clip file as it is.
    mark = bob.recorder.log().size();
    download(bob, ann, "a.txt");
    w.run();
    EXPECT_EQ(readFile(bob.down / "a.txt"), "a small file");
    EXPECT_EQ(commandsSince(bob, mark), (Strings{"open", "Play", "Prev"}));
    EXPECT_EQ(bob.st().voiceClipPending, 0);
    EXPECT_TRUE(enabled(bob));
    EXPECT_EQ(readFile(bob.app / clip), "Bob's own recording");
}

TEST_F(Clip, AClipCutOffMidwayKeepsTheSendersButtonOffUntilAnotherFileGoes) {
    Host& cy = w.addHost("10.0.0.3", "Cy");
    w.connect(cy, ann);
    record(ann, everyByte(200'000, 5));
    ann.select("Bob");
    ann.node->cmdSendSound_Click();
    ASSERT_TRUE(w.runUntil([&] { return bob.st().voiceClipPending != 0; }));
    w.network.cut(ann.ip, bob.ip);
    w.run();
    EXPECT_FALSE(enabled(ann));
    EXPECT_EQ(ann.recorder.mode(), RecorderMode::Closed);
    EXPECT_FALSE(enabled(bob));
    ann.put("share", "a.txt", "abc");
    download(cy, ann, "a.txt");
    w.run();
    EXPECT_EQ(readFile(cy.down / "a.txt"), "abc");
    EXPECT_TRUE(enabled(ann));
    EXPECT_EQ(ann.recorder.mode(), RecorderMode::Open);
}

TEST_F(ClipFromRawPeer, AnotherDownloadEndingFirstStartsTheClipPlayingInstead) {
    std::size_t mark = bob.recorder.log().size();
    ASSERT_EQ(say("makeFile,4," + clip), Strings{"setupFile,4,2"});
    const std::string first(core::chunkBytes, 'c');
    say("moreFile,2," + first);
    download(bob, ann, "a.txt");
    w.run();
    EXPECT_EQ(commandsSince(bob, mark), (Strings{"Close", "open", "Play", "Prev"}));
    EXPECT_EQ(bob.st().voiceClipPending, 0);
    EXPECT_TRUE(enabled(bob));
    // The clip's own end then plays nothing.
    mark = bob.recorder.log().size();
    say("moreFile,2,clip");
    EXPECT_TRUE(say("fileDone,2").empty());
    EXPECT_TRUE(commandsSince(bob, mark).empty());
    EXPECT_EQ(bob.recorder.plays(), 1);
    EXPECT_EQ(readFile(bob.app / clip), first + "clip");
}

TEST_F(ClipFromRawPeer, ANameDifferingOnlyInLetterCaseIsAnOrdinaryFile) {
    bob.put("share", "x", "");
    for (const std::string name :
         {"qb_soundfile.wav", "QB_SOUNDFILE.WAV", "QB_SoundFile.WAV", "qB_SoundFile.wav"}) {
        SCOPED_TRACE(name);
        const std::size_t mark = bob.recorder.log().size();
        // Unasked, it is ignored like any other file.
        EXPECT_TRUE(say("makeFile,4," + name).empty());
        EXPECT_FALSE(fs::exists(bob.down / name));
        EXPECT_EQ(bob.st().voiceClipPending, 0);
        EXPECT_TRUE(enabled(bob));
        // Asked for, it goes into the download folder, and nothing is played.
        bob.form().lstFiles.clear();
        bob.form().lstFiles.add(name);
        bob.form().lstFiles.select(0);
        bob.select("Eve");
        bob.node->cmdRequestFile_Click();
        w.run();
        ASSERT_EQ(eve.take(), Strings{"requestFile," + name});
        EXPECT_EQ(say("makeFile,4," + name), Strings{"setupFile,4,2"});
        EXPECT_EQ(bob.st().voiceClipPending, 0);
        say("moreFile,2,ordinary");
        say("fileDone,2");
        EXPECT_EQ(readFile(bob.down / name), "ordinary");
        EXPECT_EQ(readFile(bob.app / clip), "Bob's own recording");
        EXPECT_TRUE(commandsSince(bob, mark).empty());
        // Asked of Bob, it comes from his share folder, not his application folder.
        bob.put("share", name, "shared");
        EXPECT_EQ(say("requestFile," + name), Strings{"makeFile,2," + name});
        EXPECT_EQ(say("setupFile,2,5"), Strings{"moreFile,5,shared"});
        EXPECT_EQ(say("sendFile,2"), Strings{"fileDone,5"});
        fs::remove(bob.down / name);
        fs::remove(bob.share / name);
    }
}

}  // namespace
}  // namespace qb::sharingtest
