// A lane download cut off and asked for again: the receiver keeps what came and says how much
// it holds, the sender checks that part against its file and continues after it or starts
// again; plain peers see none of it; the kept parts are bounded and go when they are no longer
// wanted.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/lane.h"
#include "sharing/filehash.h"
#include "sharing/transferrecords.h"
#include "sharing/transfers.h"
#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using core::laneChunkBytes;

// The same FileHash that the sharing code provides, fed in one go; the tests use it both for a
// held part and for a whole file.
std::string hashOf(std::string_view bytes) {
    sharing::FileHash h;
    h.update(bytes);
    return h.hex();
}

// The entries of a folder whose names begin with a dot: files being written or kept aside.
std::size_t hiddenIn(const fs::path& folder) {
    const auto all = entries(folder);
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [](const std::string& n) { return n[0] == '.'; }));
}

// Bob asks Eve for files; Eve is played by hand on the lane.
class BobAsksALanePeer : public ::testing::Test {
protected:
    void SetUp() override { eve->join(bob); }
    // Bob asks for name, as he would from Eve's listing.
    void request(const std::string& name) {
        // The list is filled by hand with the one name, so no listing has to come from Eve first
        // and row 0 is the file asked for.
        bob.select("Eve");
        auto& list = bob.form().lstFiles;
        list.clear();
        list.add(name);
        list.select(0);
        bob.node->cmdRequestFile_Click();
        w.run();
    }
    // Eve leaves; she comes back at the same address and under the same name.
    void eveLeavesAndComesBack() {
        // The world runs between the close and the new peer so that Bob has handled the loss of
        // the old link, and set aside what he holds, before the same name and address turn up
        // again.
        eve->raw.sock->close();
        w.run();
        eve = std::make_unique<LanePeer>(w, "10.0.0.9", "Eve");
        eve->join(bob);
    }
    sharing::Transfers& transfers() { return bob.node->transfers(); }
    // Transfers that run again in their old row do not add one, so this is the row of the latest
    // try only as long as no other download was begun after it.
    const sharing::TransferRecord& lastRow() {
        return bob.node->transferRecords().records().back();
    }

    World w;
    Host& bob = w.addHost("10.0.0.2", "Bob");
    std::unique_ptr<LanePeer> eve = std::make_unique<LanePeer>(w, "10.0.0.9", "Eve");
};

// One Bob goes through three cuts of a file of four chunks, the last of them 1000 bytes long. Each
// case checks what is kept after the cut, what Bob asks for the second time, and that the finished
// file is whole with nothing left beside it.
TEST_F(BobAsksALanePeer, ADownloadCutAtAnyPointContinuesWhereItStopped) {
    const std::string bytes = everyByte(3 * laneChunkBytes + 1000, 3);
    const std::size_t chunks = 4;
    const auto chunk = [&](std::size_t i) {
        return std::string_view(bytes).substr(i * laneChunkBytes, laneChunkBytes);
    };
    struct Case {
        const char* what;
        std::size_t chunksBeforeCut;
    };
    const Case cases[] = {
        {"before the first chunk", 0}, {"mid-file", 2}, {"after the last chunk", chunks}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share Bob's records and transcript, so each needs a name of its own; otherwise
        // the row count and the search for the resumed line would pick up an earlier case.
        const std::string name = "movie" + std::to_string(c.chunksBeforeCut) + ".bin";
        const std::string made = std::to_string(bytes.size()) + "," + name;
        request(name);
        ASSERT_EQ(eve->take(), Lines{"requestFile," + name});
        // The first number is Eve's and Bob repeats it; the second is Bob's own, and the chunks
        // that follow are addressed to that one.
        ASSERT_EQ(eve->exchange("makeFile,2," + made), Lines{"setupFile,2,2"});
        for (std::size_t i = 0; i < c.chunksBeforeCut; ++i)
            eve->send("moreFile,2," + std::string(chunk(i)));
        w.run();
        eveLeavesAndComesBack();
        // After all four chunks, four times the chunk size is more than the file, so the minimum
        // gives the file's real size. With no chunk sent it is 0, and then no part is kept at all.
        const std::size_t held = std::min(c.chunksBeforeCut * laneChunkBytes, bytes.size());
        ASSERT_EQ(transfers().heldParts().size(), held > 0 ? 1u : 0u);
        // Until the download is finished its bytes exist only under a hidden name, never under the
        // name the user asked for.
        EXPECT_FALSE(fs::exists(bob.down / name));
        EXPECT_EQ(hiddenIn(bob.down), held > 0 ? 1u : 0u);
        if (held > 0) {
            EXPECT_NE(bob.transcript().find("Quinbarrow keeps the "), std::string::npos);
        }

        request(name);
        const std::string held_ = std::to_string(held);
        if (held == 0) {
            EXPECT_EQ(eve->take(), Lines{"requestFile," + name});
        } else {
            // The hash covers just the held bytes, which lets the sender compare them with the
            // start of its own file. The ordinary request follows in any case, so a sender that
            // does not continue can still answer it.
            EXPECT_EQ(eve->take(),
                      (Lines{"resumeFile," + held_ + "," +
                                 hashOf(std::string_view(bytes).substr(0, held)) + "," + name,
                             "requestFile," + name}));
            // resumeFrom carries Eve's number, the same 3 as in the makeFile after it, and must
            // come before that makeFile.
            eve->send("resumeFrom,3," + held_);
        }
        // Eve now counts from 3 while Bob gives out 2 again, so the chunks still go to 2. A mix-up
        // of the two numbers would show here.
        ASSERT_EQ(eve->exchange("makeFile,3," + made), Lines{"setupFile,3,2"});
        // Only what Bob does not have yet comes the second time.
        for (std::size_t i = c.chunksBeforeCut; i < chunks; ++i)
            eve->send("moreFile,2," + std::string(chunk(i)));
        // The hash is of the whole file, not of the part sent now. In the case with all chunks
        // held this message alone completes the download.
        eve->send("fileDone,2," + hashOf(bytes));
        w.run();
        // Taking them also empties Eve's inbox, so that the next case's first take holds the new
        // request and nothing else.
        eve->take();  // the answers to the chunks
        EXPECT_EQ(readFile(bob.down / name), bytes);
        EXPECT_EQ(entries(bob.down), Lines{name}) << "no part and no second copy is left";
        EXPECT_TRUE(transfers().heldParts().empty());
        EXPECT_EQ(lastRow().state, sharing::TransferRecord::State::Done);
        EXPECT_EQ(lastRow().resumedAt, static_cast<std::int64_t>(held));
        // A download that continued goes on in the row of the try that was cut off, which
        // keeps how that try ended; one started again has a row of its own.
        const auto& rows = bob.node->transferRecords().records();
        const auto ofFile =
            std::count_if(rows.begin(), rows.end(), [&](const auto& r) { return r.name == name; });
        // With nothing held there are two rows, the failed try and the new one.
        EXPECT_EQ(ofFile, held > 0 ? 1 : 2);
        if (held > 0) {
            ASSERT_EQ(lastRow().history.size(), 1u);
            // rfind with position 0 can match only at the very start, so this tests for a prefix.
            EXPECT_EQ(lastRow().history[0].rfind(
                          "Failed at " + sharing::sizeText(static_cast<std::int64_t>(held)), 0),
                      0u)
                << lastRow().history[0];
        }
        const std::string resumed = "The download of " + name + " from Eve resumed at ";
        EXPECT_EQ(bob.transcript().find(resumed) != std::string::npos, held > 0);
        EXPECT_TRUE(bob.boxes().empty());
        // The next case expects its own file to be the only entry of the folder.
        fs::remove(bob.down / name);
    }
}

// Shows that the lack of a resumeFrom is enough for Bob to drop his part: the old bytes must not
// end up in the new file.
TEST_F(BobAsksALanePeer, ASenderThatStartsAgainGetsTheWholeFileWritten) {
    // Eve's file changed meanwhile: she says nothing of continuing and sends all of it.
    const std::string before = everyByte(2 * laneChunkBytes, 4);
    // Both versions have the same length, so the size in makeFile gives no hint of the change.
    const std::string now = everyByte(2 * laneChunkBytes, 5);
    const std::string made = "makeFile,2," + std::to_string(now.size()) + ",a.bin";
    request("a.bin");
    eve->take();
    eve->exchange(made);
    eve->exchange("moreFile,2," + before.substr(0, laneChunkBytes));
    eveLeavesAndComesBack();
    request("a.bin");
    ASSERT_EQ(eve->take().size(), 2u);  // resumeFile and requestFile
    // makeFile comes with no resumeFrom before it. From this moment the part is gone, before the
    // first new chunk has arrived.
    ASSERT_EQ(eve->exchange(made), Lines{"setupFile,2,2"});
    EXPECT_TRUE(transfers().heldParts().empty());
    EXPECT_NE(bob.transcript().find("The download of a.bin starts again from its beginning"),
              std::string::npos);
    eve->send("moreFile,2," + now.substr(0, laneChunkBytes));
    eve->send("moreFile,2," + now.substr(laneChunkBytes));
    eve->send("fileDone,2," + hashOf(now));
    w.run();
    EXPECT_EQ(readFile(bob.down / "a.bin"), now);
    EXPECT_EQ(entries(bob.down), Lines{"a.bin"});
    // Bob did ask to continue, but the row records where the data really began.
    EXPECT_EQ(lastRow().resumedAt, 0);
}

// One download more than the limit is open when the link goes, so all parts are set aside by the
// same cut and one has to give way.
TEST_F(BobAsksALanePeer, AtMostSoManyPartsAreKeptAndTheOldestGoesFirst) {
    const std::size_t files = sharing::heldPartsMax + 1;
    // Each file is announced with 1000 bytes and gets 100, so none can finish. Eve uses 2 for
    // every one of them; what tells them apart is the number in Bob's answer, for example 5 in
    // setupFile,2,5.
    for (std::size_t i = 0; i < files; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        request(name);
        eve->take();
        const Lines setUp = eve->exchange("makeFile,2,1000," + name);
        ASSERT_EQ(setUp.size(), 1u);
        // setupFile,2,N: N is Bob's number for it.
        eve->send("moreFile," + setUp[0].substr(setUp[0].rfind(',') + 1) + "," +
                  std::string(100, 'x'));
    }
    w.run();
    eveLeavesAndComesBack();
    const auto& held = transfers().heldParts();
    ASSERT_EQ(held.size(), sharing::heldPartsMax);
    // f0 was begun first and is the one dropped; the rest stay in the order they were begun.
    EXPECT_EQ(held.front().name, "f1.bin");
    EXPECT_EQ(held.back().name, "f" + std::to_string(files - 1) + ".bin");
    // On disk only the parts kept, each of the bytes that came.
    EXPECT_EQ(hiddenIn(bob.down), sharing::heldPartsMax);
    // The size on disk shows that buffered bytes were written out when the parts were set aside.
    for (const auto& part : held) EXPECT_EQ(fs::file_size(part.path), 100u);
    // With its part dropped, f0 is asked for from the start: no resumeFile goes before the
    // request.
    request("f0.bin");
    EXPECT_EQ(eve->take(), Lines{"requestFile,f0.bin"});
}

// Each round first makes a kept part, then ends it in another way: by a cancel before Eve has
// answered, by a cancel after the download has taken the part up again, or by unloading the node.
// Both the list of parts and the folder must be empty afterwards.
TEST_F(BobAsksALanePeer, AKeptPartGoesWhenTheUserCancelsItsDownloadOrTheProgramEnds) {
    enum class How { CancelWhileAsking, CancelWhileResumed, Exit };
    // Exit belongs at the end: the rounds share Bob's node, and this one unloads it.
    for (How how : {How::CancelWhileAsking, How::CancelWhileResumed, How::Exit}) {
        SCOPED_TRACE(static_cast<int>(how));
        request("a.bin");
        eve->take();
        eve->exchange("makeFile,2,200000,a.bin");
        eve->exchange("moreFile,2," + std::string(laneChunkBytes, 'a'));
        eveLeavesAndComesBack();
        // Without a part at this point the checks for its absence below would pass for nothing.
        ASSERT_EQ(transfers().heldParts().size(), 1u);
        if (how == How::Exit) {
            bob.node->Form_Unload();
        } else {
            request("a.bin");
            eve->take();
            if (how == How::CancelWhileResumed) {
                eve->send("resumeFrom,2," + std::to_string(laneChunkBytes));
                eve->exchange("makeFile,2,200000,a.bin");
                // Makes sure that the cancel below hits a download that has really continued, not
                // one still waiting for an answer.
                ASSERT_EQ(lastRow().resumedAt, static_cast<std::int64_t>(laneChunkBytes));
            }
            transfers().cancel(lastRow().id);
            w.run();
        }
        EXPECT_TRUE(transfers().heldParts().empty());
        EXPECT_TRUE(entries(bob.down).empty());
        eveLeavesAndComesBack();
    }
}

// --- The sender's side -------------------------------------------------------------------

TEST_F(BobAndRawPeer, TheSenderContinuesOnlyAfterAPartThatMatchesItsFile) {
    const std::string bytes = everyByte(3 * laneChunkBytes, 6);
    bob.put("share", "a.bin", bytes);
    const std::string madeA = "makeFile,2," + std::to_string(bytes.size()) + ",a.bin";
    const auto part = [&](std::size_t n) { return hashOf(std::string_view(bytes).substr(0, n)); };
    struct Case {
        const char* what;
        std::size_t held;
        std::string hash;
        bool continues;
    };
    // The third case claims one chunk but gives the hash of one byte more, so only the hash is
    // wrong. The fourth claims one byte more than there is, with the hash of the whole file, so
    // only the length is wrong.
    const Case cases[] = {
        {"a part that matches", laneChunkBytes + 5, part(laneChunkBytes + 5), true},
        {"all of it", bytes.size(), part(bytes.size()), true},
        {"a part of other bytes", laneChunkBytes, part(laneChunkBytes + 1), false},
        {"more than the file has", bytes.size() + 1, part(bytes.size()), false},
    };
    // Eve plays a lane receiver.
    peer.send(std::string(core::laneOfferWelcome));
    w.run();
    peer.send(std::string(core::laneOfferWelcome));
    w.run();
    core::LaneReader reader;
    std::vector<std::string> ignored;
    std::string got;
    // The reads are joined first because the welcome at the front is not a frame and has to be cut
    // off before the reader starts. The same reader then serves all cases.
    for (const auto& r : peer.take()) got += r;
    ASSERT_TRUE(reader.feed(std::string_view(got).substr(core::laneOfferWelcome.size()), ignored));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.send(
            core::laneFrame("resumeFile," + std::to_string(c.held) + "," + c.hash + ",a.bin"));
        peer.send(core::laneFrame("requestFile,a.bin"));
        // Sent before Bob's makeFile has been read, which works because his number is known to be
        // 2 in each case. 7 is the receiver's number and comes back in each moreFile and in
        // fileDone.
        peer.send(core::laneFrame("setupFile,2,7"));
        w.run();
        Lines in;
        for (const auto& r : peer.take()) ASSERT_TRUE(reader.feed(r, in));
        const std::size_t from = c.continues ? c.held : 0;
        Lines expected;
        if (c.continues) expected.push_back("resumeFrom,2," + std::to_string(from));
        expected.push_back(madeA);
        // Chunks are counted from the point of resumption, not from multiples of the chunk size.
        // In the first case one full chunk and one of five bytes less remain; with all of it held
        // the loop adds nothing and only fileDone follows.
        for (std::size_t at = from; at < bytes.size(); at += laneChunkBytes)
            expected.push_back("moreFile,7," + bytes.substr(at, laneChunkBytes));
        // The end's check is of the whole file, wherever the sending began.
        expected.push_back("fileDone,7," + hashOf(bytes));
        EXPECT_TRUE(in == expected) << in.size() << " messages, the first " << in.front();
        const auto& row = bob.node->transferRecords().records().back();
        EXPECT_EQ(row.resumedAt, c.continues ? static_cast<std::int64_t>(c.held) : 0);
        EXPECT_EQ(
            bob.transcript().find("The upload of a.bin to Eve resumed at ") != std::string::npos,
            c.continues);
        // The last two cases expect no resumed line, so the lines of the first two must not carry
        // over.
        bob.heard.clear();
    }
}

// The claim itself is right, 4 bytes and the hash of the file's first four, so only the plain wire
// can be why Bob does not continue. His makeFile also has no size here, unlike the one on the
// lane.
TEST_F(BobAndRawPeer, APlainPeerCannotUseTheLanesVerbs) {
    bob.put("share", "a.bin", "the bytes of a");
    // On the plain wire resumeFile is no verb: the file comes whole, and no resumeFrom.
    exchange("resumeFile,4," + hashOf("the ") + ",a.bin");
    EXPECT_EQ(exchange("requestFile,a.bin"), Lines{"makeFile,2,a.bin"});
    EXPECT_EQ(exchange("setupFile,2,5"), Lines{"moreFile,5,the bytes of a"});
    EXPECT_EQ(bob.node->transferRecords().records().back().resumedAt, 0);
}

// --- Two nodes, one of them plain --------------------------------------------------------

TEST(ResumeBetweenNodes, WithAPlainNodeOnEitherSideACutDownloadStartsAgain) {
    for (const bool annOffers : {true, false}) {
        SCOPED_TRACE(annOffers);
        World w;
        Host& ann = w.addHost("10.0.0.1", "Ann", {}, annOffers);
        Host& bob = w.addHost("10.0.0.2", "Bob", {}, !annOffers);
        const std::string bytes = everyByte(300'000, 7);
        bob.put("share", "big.bin", bytes);
        // Opens the link, fetches Bob's listing and requests its first file. It stops short of
        // running the world after the request, so the first call can be cut midway and the second
        // can run to its end.
        const auto ask = [&] {
            w.connect(ann, bob);
            ann.select("Bob");
            ann.node->Command1_Click();
            w.run();
            ann.select("Bob");
            ann.form().lstFiles.select(0);
            ann.node->cmdRequestFile_Click();
        };
        ask();
        // Of the 300,000 bytes more than 100,000 have come, so there was something that could have
        // been kept.
        ASSERT_TRUE(w.runUntil(
            [&] { return ann.node->transferRecords().records().back().bytes > 100'000; }));
        w.cut(World::Cut::LinkBreaks, ann, "Ann", bob, "Bob");
        w.run();
        EXPECT_TRUE(ann.node->transfers().heldParts().empty());
        EXPECT_TRUE(entries(ann.down).empty());
        // Taken after the cut, so that the searches below cover the second try only.
        const std::size_t mark = w.log.size();
        ask();
        w.run(120'000);
        EXPECT_EQ(readFile(ann.down / "big.bin"), bytes);
        // resumeFile would go from the downloading side and resumeFrom from the sending side, so
        // each direction is searched for its own verb.
        for (const auto& m : w.sentSince(mark, ann, bob))
            EXPECT_EQ(m.find("resumeFile"), std::string::npos);
        for (const auto& m : w.sentSince(mark, bob, ann))
            EXPECT_EQ(m.find("resumeFrom"), std::string::npos);
    }
}

}  // namespace
}  // namespace qb::sharingtest
