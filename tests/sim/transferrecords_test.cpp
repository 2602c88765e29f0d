// What the transfers list shows of real exchanges: each side's record from the request to its
// end, the reason in the row and the transcript for every way a transfer ends without its
// file, and a cancel on either side.

#include "sharing/transferrecords.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sharing/transfers.h"
#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

namespace fs = std::filesystem;
using State = sharing::TransferRecord::State;
using Direction = sharing::TransferRecord::Direction;

// The host's only record; fails the test when there is not exactly one.
const sharing::TransferRecord& onlyRecord(Host& h) {
    const auto& all = h.node->transferRecords().records();
    EXPECT_EQ(all.size(), 1u);
    static const sharing::TransferRecord none;
    return all.empty() ? none : all.back();
}

bool told(Host& h, const sharing::TransferRecord& r) {
    return h.transcript().find(sharing::TransferRecords::endLine(r)) != std::string::npos;
}

class Watched : public ::testing::Test {
protected:
    void SetUp() override { w.connect(ann, bob); }

    // Ann asks for Bob's file from his listing; nothing has run yet.
    void request(const std::string& name) { w.askFor(ann, "Bob", name); }
    // Ann's download of big.bin is under way, some chunks in.
    void startBigDownload() {
        bob.put("share", "big.bin", everyByte(200'000, 3));
        request("big.bin");
        ASSERT_TRUE(w.runUntil([&] { return onlyRecord(ann).bytes >= 20'000; }));
        ASSERT_EQ(onlyRecord(ann).state, State::Running);
    }

    World w;
    // The plain wire: no size, and a lock-step pace that leaves room to cut a download short.
    Host& ann = w.addHost("10.0.0.1", "Ann", {}, false);
    Host& bob = w.addHost("10.0.0.2", "Bob", {}, false);
};

TEST(WatchedOnTheLane, ADownloadKnowsItsSizeFromTheStart) {
    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann");
    Host& bob = w.addHost("10.0.0.2", "Bob");
    w.connect(ann, bob);
    bob.put("share", "a.txt", everyByte(300'000));
    ann.select("Bob");
    ann.node->Command1_Click();
    w.run();
    ann.form().lstFiles.select(0);
    ann.node->cmdRequestFile_Click();
    ASSERT_TRUE(w.runUntil([&] { return onlyRecord(ann).state == State::Running; }));
    EXPECT_EQ(onlyRecord(ann).totalBytes, 300'000);
    w.run();
    EXPECT_EQ(onlyRecord(ann).state, State::Done);
    EXPECT_EQ(onlyRecord(ann).bytes, 300'000);
    EXPECT_EQ(onlyRecord(bob).totalBytes, 300'000);
    EXPECT_EQ(onlyRecord(bob).state, State::Done);
}

TEST_F(Watched, BothSidesRecordADownloadFromTheRequestToItsEnd) {
    const std::string bytes = everyByte(9'000);
    bob.put("share", "a.txt", bytes);
    request("a.txt");
    {
        const auto& asked = onlyRecord(ann);
        EXPECT_EQ(asked.state, State::Waiting);
        EXPECT_EQ(asked.name, "a.txt");
        EXPECT_EQ(asked.peer, "Bob");
        EXPECT_EQ(asked.direction, Direction::Download);
    }
    w.run();
    const auto& got = onlyRecord(ann);
    EXPECT_EQ(got.state, State::Done);
    EXPECT_EQ(got.bytes, 9'000);
    EXPECT_FALSE(got.totalBytes);  // the plain wire carries no size
    EXPECT_EQ(got.savedPath, (ann.down / "a.txt").string());
    EXPECT_GT(got.endMs, got.startMs);
    const auto& sent = onlyRecord(bob);
    EXPECT_EQ(sent.state, State::Done);
    EXPECT_EQ(sent.direction, Direction::Upload);
    EXPECT_EQ(sent.peer, "Ann");
    EXPECT_EQ(sent.bytes, 9'000);
}

TEST_F(Watched, AnOfferedUploadIsRecordedOnBothSides) {
    ann.put("share", "up.txt", "uploaded bytes");
    bob.form().ChkUpload = 1;
    ann.select("Bob");
    ann.form().File3.select(0);
    ann.node->cmdUpload_Click();
    EXPECT_EQ(onlyRecord(ann).state, State::Waiting);
    w.run();
    EXPECT_EQ(onlyRecord(ann).state, State::Done);
    EXPECT_EQ(onlyRecord(ann).direction, Direction::Upload);
    EXPECT_EQ(onlyRecord(bob).state, State::Done);
    EXPECT_EQ(onlyRecord(bob).direction, Direction::Download);
    EXPECT_EQ(onlyRecord(bob).bytes, 14);
}

TEST_F(Watched, ADownloadCutShortSaysWhyOnEachSide) {
    using How = World::Cut;
    struct Case {
        How how;
        const char* annReason;
        const char* bobReason;  // none when Bob's node is gone
    };
    // The sender's death comes last: its node is gone for good afterwards.
    const std::vector<Case> cases = {
        {How::LinkBreaks, "the connection broke", "the connection broke"},
        {How::ReceiverDrops, "the connection was dropped", "the peer left"},
        {How::SenderDrops, "the peer left", "the connection was dropped"},
        {How::SenderDies, "the peer left", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        if (ann.slotOf("Bob") == 0) w.connect(ann, bob);
        ann.node->cmdClearTransfers_Click();
        bob.node->cmdClearTransfers_Click();
        startBigDownload();
        const std::size_t mark = ann.transcript().size();
        w.cut(c.how, ann, "Ann", bob, "Bob");
        w.run();
        const std::string said = ann.transcript().substr(mark);
        const auto& got = onlyRecord(ann);
        EXPECT_EQ(got.state, State::Failed);
        EXPECT_EQ(got.reason, c.annReason);
        EXPECT_TRUE(told(ann, got)) << ann.transcript();
        // A broken connection says so just before its close line; a peer's leaving does not.
        const bool broke = c.how == How::LinkBreaks;
        const std::string brokeLine = "The connection with 10.0.0.2 broke: it was reset.";
        EXPECT_EQ(said.find(brokeLine + "\r\nBob Disconnected.") != std::string::npos, broke)
            << said;
        EXPECT_EQ(said.find(" broke") != std::string::npos, broke) << said;
        if (c.bobReason) {
            EXPECT_EQ(onlyRecord(bob).reason, c.bobReason);
            EXPECT_TRUE(told(bob, onlyRecord(bob)));
        }
        EXPECT_EQ(entries(ann.down), std::vector<std::string>{});
    }
}

TEST_F(Watched, ACancelOnEitherSideFreesBothSides) {
    struct Case {
        bool receiverCancels;
        const char* peerLine;    // what the other side's user reads
        const char* peerReason;  // why its side ends, once its wait is over
    };
    const std::vector<Case> cases = {
        {true, "Ann: I cancelled the download of big.bin.",
         "the receiver did not answer for too long"},
        {false, "Bob: I cancelled sending big.bin.", "nothing came from the sender for too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.receiverCancels);
        ann.node->cmdClearTransfers_Click();
        bob.node->cmdClearTransfers_Click();
        startBigDownload();
        Host& canceller = c.receiverCancels ? ann : bob;
        Host& other = c.receiverCancels ? bob : ann;
        canceller.node->cmdCancelTransfer_Click(onlyRecord(canceller).id);
        EXPECT_EQ(canceller.node->transfers().openFileCount(), 0);
        EXPECT_EQ(onlyRecord(canceller).state, State::Cancelled);
        EXPECT_TRUE(told(canceller, onlyRecord(canceller)));
        // A receiver that cancels throws its part away at once.
        if (c.receiverCancels) {
            EXPECT_EQ(entries(ann.down), std::vector<std::string>{});
        }
        w.run();
        EXPECT_NE(other.transcript().find(c.peerLine), std::string::npos) << other.transcript();
        // The plain wire has no cancel: the other side lets go when its wait runs out.
        w.scheduler.runFor(sharing::stallWaitMs + 1'000);
        EXPECT_EQ(other.node->transfers().openFileCount(), 0);
        EXPECT_EQ(onlyRecord(other).state, State::Failed);
        EXPECT_EQ(onlyRecord(other).reason, c.peerReason);
        EXPECT_TRUE(std::all_of(ann.st().fileSlots.begin(), ann.st().fileSlots.end(),
                                [](int v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(bob.st().fileSlots.begin(), bob.st().fileSlots.end(),
                                [](int v) { return v == 0; }));
        EXPECT_EQ(entries(ann.down), std::vector<std::string>{});
        ann.view.clear();
    }
}

TEST_F(Watched, ACancelledRequestTakesNothingThatComesForIt) {
    bob.put("share", "a.txt", "late bytes");
    request("a.txt");
    ann.node->cmdCancelTransfer_Click(onlyRecord(ann).id);
    EXPECT_EQ(onlyRecord(ann).state, State::Cancelled);
    EXPECT_TRUE(ann.node->transfers().pendingTransfers().empty());
    w.run();
    EXPECT_EQ(ann.node->transfers().openFileCount(), 0);
    EXPECT_EQ(entries(ann.down), std::vector<std::string>{});
    // Bob's announcement is never taken up; its number comes back when its wait is over.
    w.scheduler.runFor(sharing::setupWaitMs + 1'000);
    EXPECT_EQ(bob.node->transfers().openFileCount(), 0);
    EXPECT_EQ(onlyRecord(bob).reason, "the receiver never took it");
}

using RecordsAgainstRawPeer = BobAndRawPeer;

TEST_F(RecordsAgainstRawPeer, EveryEndWithoutTheFileHasItsReason) {
    struct Case {
        const char* what;
        std::vector<std::string> messages;  // Eve's, in order
        std::int64_t waitMs;                // then this much time passes
        const char* reason;
    };
    const std::string fullChunk(core::chunkBytes, 'g');
    const std::vector<Case> cases = {
        {"Eve's upload stalls",
         {"uploadingFile,b.txt", "makeFile,7,b.txt", "moreFile,2,first"},
         sharing::stallWaitMs + 1'000,
         "nothing came from the sender for too long"},
        {"Eve stops asking for chunks",
         {"requestFile,a.txt", "setupFile,2,3"},
         sharing::stallWaitMs + 1'000,
         "the receiver did not answer for too long"},
        {"Eve never sets the file up",
         {"requestFile,a.txt"},
         sharing::setupWaitMs + 1'000,
         "the receiver never took it"},
        {"more than a chunk's rest arrives",
         {"uploadingFile,b.txt", "makeFile,7,b.txt", "moreFile,2,first", "moreFile,2," + fullChunk},
         0,
         "the connection garbled it, so it was given up"},
    };
    bob.form().ChkUpload = 1;
    bob.put("share", "a.txt", std::string(9'000, 'q'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bob.node->cmdClearTransfers_Click();
        for (const std::string& m : c.messages) exchange(m);
        w.scheduler.runFor(c.waitMs);
        const auto& r = onlyRecord(bob);
        EXPECT_EQ(r.state, State::Failed);
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_TRUE(told(bob, r)) << bob.transcript();
        EXPECT_EQ(bob.node->transfers().openFileCount(), 0);
    }
}

TEST_F(RecordsAgainstRawPeer, AFileThatCannotBeMadeFailsItsRow) {
    bob.form().ChkUpload = 1;
    exchange("uploadingFile,a.txt");
    fs::remove_all(bob.down);
    exchange("makeFile,5,a.txt");
    EXPECT_EQ(onlyRecord(bob).reason, "no file could be made in the download folder");
    EXPECT_TRUE(told(bob, onlyRecord(bob)));
}

}  // namespace
}  // namespace qb::sharingtest
