// File transfer between nodes: the exchange message by message, byte-exact files of every
// awkward size, uploads, refusals, the limits of the file numbers, and what a connection that
// goes away leaves behind.

#include "sharing/transfers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "core/bounds.h"
#include "core/framing.h"
#include "core/lane.h"
#include "sharing/filehash.h"
#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

namespace fs = std::filesystem;

// Two nodes on the plain wire (false) or on the lane (true): the same transfers, the same
// messages; only the chunks' sizes and the pacing differ.
class TwoNodes : public ::testing::TestWithParam<bool> {
protected:
    // True when the test runs on the lane. The fixture's own member initializers call it, which
    // works because the parameter is set before the fixture is built.
    static bool lane() { return GetParam(); }
    // The moreFile messages a file of size bytes travels in.
    // How the sender announces a file: on the lane its size comes before its name.
    static std::string madeOf(int f, std::size_t size, const std::string& name) {
        // File number 2 and 5000 bytes of a.txt give "makeFile,2,5000,a.txt" on the lane and
        // "makeFile,2,a.txt" on the plain wire.
        const std::string sizeField = lane() ? std::to_string(size) + "," : std::string();
        return "makeFile," + std::to_string(f) + "," + sizeField + name;
    }
    // How the sender closes a file of these bytes: on the lane fileDone carries its hash.
    static std::string doneOf(int f, const std::string& bytes) {
        // The plain wire ends a file with the number alone, so only on the lane can the receiver
        // compare the whole content with what was sent.
        if (!lane()) return "fileDone," + std::to_string(f);
        sharing::FileHash hash;
        hash.update(bytes);
        return "fileDone," + std::to_string(f) + "," + hash.hex();
    }
    // How many moreFile messages a file of this size takes: the division rounds up. With chunks of
    // 4064 bytes, 5000 bytes give (5000 + 4063) / 4064 = 2, exactly 4064 give 1, and an empty file
    // gives 0, as it is announced and closed with no chunk in between.
    static std::size_t chunksOf(std::size_t size) {
        const std::size_t chunk = lane() ? core::laneChunkBytes : core::chunkBytes;
        return (size + chunk - 1) / chunk;
    }

    void SetUp() override { w.connect(ann, bob); }

    // Ann lists Bob's folder and asks for the named file.
    void download(const std::string& name) {
        ann.select("Bob");
        ann.node->Command1_Click();
        // The listing has to arrive before request looks the name up in it; without this run the
        // name would not be found.
        w.run();
        request(name);
    }
    // Ann asks for the named file of the listing she has.
    void request(const std::string& name) {
        ann.select("Bob");
        auto& list = ann.form().lstFiles;
        const auto& items = list.items();
        const auto it = std::find(items.begin(), items.end(), name);
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on without having asked for the file.
        ASSERT_NE(it, items.end()) << name;
        list.select(static_cast<int>(it - items.begin()));
        ann.node->cmdRequestFile_Click();
    }
    // Checks both places where an open file shows: the count kept by the transfers object and the
    // number table in the node's state. A number still marked there after its file has closed
    // would fail here. The local fs hides the namespace alias of that name inside this function.
    static bool noFileOpen(Host& h) {
        const auto& fs = h.st().fileSlots;
        return h.node->transfers().openFileCount() == 0 &&
               std::all_of(fs.begin(), fs.end(), [](int v) { return v == 0; });
    }

    // Declared before the two hosts because their initializers call addHost on it.
    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann", {}, lane());
    Host& bob = w.addHost("10.0.0.2", "Bob", {}, lane());
};

// Each test runs once per wire, and the suffix Lane or Plain in its name tells which of the two
// failed.
INSTANTIATE_TEST_SUITE_P(Lanes, TwoNodes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Lane" : "Plain"; });

// Pins the exact exchange of one small download. Each side gives the file a number of its own:
// makeFile and sendFile carry the sender's, moreFile and fileDone the receiver's, and setupFile
// the sender's followed by the receiver's. Here both happen to be 2, the first number a node hands
// out, so the roles show better in the tests against a raw peer, which use different ones.
TEST_P(TwoNodes, ADownloadOf5000BytesMessageByMessage) {
    const std::string bytes = everyByte(5000);
    bob.put("share", "a.txt", bytes);
    ann.select("Bob");
    ann.node->Command1_Click();
    w.run();
    ASSERT_EQ(ann.form().lstFiles.items(), std::vector<std::string>{"a.txt"});
    // Taken after the listing has arrived, so that the comparisons below hold only the messages of
    // the transfer itself.
    const std::size_t mark = w.log.size();
    ann.node->cmdRequestFile_Click();
    w.run();

    using Messages = std::vector<std::string>;
    if (lane()) {
        // The whole file fits one chunk; its end follows it without waiting for the answer.
        EXPECT_EQ(w.sentSince(mark, ann, bob),
                  (Messages{"requestFile,a.txt", "setupFile,2,2", "sendFile,2"}));
        EXPECT_EQ(w.sentSince(mark, bob, ann), (Messages{madeOf(2, bytes.size(), "a.txt"),
                                                         "moreFile,2," + bytes, doneOf(2, bytes)}));
    } else {
        // In lock-step every chunk is answered before the next one goes. The 5000 bytes travel as
        // 4064 and 936; the first sendFile fetches the second chunk, and the second sendFile, with
        // nothing left to send, fetches fileDone.
        EXPECT_EQ(w.sentSince(mark, ann, bob),
                  (Messages{"requestFile,a.txt", "setupFile,2,2", "sendFile,2", "sendFile,2"}));
        EXPECT_EQ(w.sentSince(mark, bob, ann),
                  (Messages{"makeFile,2,a.txt", "moreFile,2," + bytes.substr(0, 4064),
                            "moreFile,2," + bytes.substr(4064), "fileDone,2"}));
    }
    EXPECT_EQ(readFile(ann.down / "a.txt"), bytes);
    const std::string t = ann.transcript();
    const auto getting = t.find("\r\nGetting a.txt from Bob.");
    const auto done = t.find("\r\nFile successfully downloaded from Bob.");
    EXPECT_NE(getting, std::string::npos);
    EXPECT_NE(done, std::string::npos);
    EXPECT_LT(getting, done);
    // Ann's own file list shows the new file without her refreshing it.
    EXPECT_EQ(ann.form().File1.items(), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(noFileOpen(ann));
    EXPECT_TRUE(noFileOpen(bob));
}

TEST_P(TwoNodes, FilesOfEveryAwkwardSizeArriveByteExact) {
    struct Case {
        std::size_t size;
        unsigned seed;
    };
    // The sizes sit on and around the chunk boundaries of both wires, and each wire runs all of
    // them. An empty file must still be created although no chunk comes for it, and the last size
    // needs many chunks: on the plain wire 3145745 bytes make 775.
    const std::size_t lanes = core::laneChunkBytes;
    const std::vector<Case> cases = {
        {0, 0},    {1, 0},     {4063, 0},      {4064, 0},
        {4065, 0}, {lanes, 0}, {lanes + 1, 0}, {3 * 1024 * 1024 + 17, 7}};
    for (const auto& c : cases) {
        const std::string name = "f" + std::to_string(c.size) + ".bin";
        // Commas, CR LF, lone LF, NUL and bytes above 127 all occur in these contents.
        const std::string bytes = everyByte(c.size, c.seed);
        bob.put("share", name, bytes);
        const std::size_t mark = w.log.size();
        download(name);
        w.run(600'000);
        EXPECT_EQ(readFile(ann.down / name), bytes) << c.size;
        std::size_t chunks = 0;
        // The comparison yields 0 or 1, so the sum counts the chunk messages Bob sent since the
        // mark.
        for (const auto& m : w.sentSince(mark, bob, ann)) chunks += m.rfind("moreFile,", 0) == 0;
        EXPECT_EQ(chunks, chunksOf(c.size)) << c.size;
        EXPECT_TRUE(noFileOpen(ann));
        EXPECT_TRUE(noFileOpen(bob));
    }
}

// What only the lane does with a file: a window of chunks on their way, several files sharing
// one connection.
class LaneNodes : public TwoNodes {};
INSTANTIATE_TEST_SUITE_P(Lanes, LaneNodes, ::testing::Values(true),
                         [](const auto&) { return "Lane"; });

// Replays the message log to find how many chunks were unanswered at once. The highest count must
// not pass the window, and must also be high enough to show that the sender does not fall back to
// one chunk at a time.
TEST_P(LaneNodes, TheSenderKeepsAWindowOfChunksOnTheirWayAndNoMore) {
    const std::string bytes = everyByte(6 * 1024 * 1024 + 5, 11);
    bob.put("share", "w.bin", bytes);
    const std::size_t mark = w.log.size();
    download("w.bin");
    w.run(600'000);
    ASSERT_EQ(readFile(ann.down / "w.bin"), bytes);
    // Each moreFile from Bob raises the count and each sendFile from Ann lowers it. The sendFile
    // that answers a chunk comes later in the log than the chunk, so the count at any entry is
    // what was still on its way then.
    int onTheirWay = 0, most = 0;
    for (std::size_t i = mark; i < w.log.size(); ++i) {
        const auto& e = w.log[i];
        if (e.from == bob.ip && e.bytes.rfind("moreFile,", 0) == 0)
            most = std::max(most, ++onTheirWay);
        if (e.from == ann.ip && e.bytes.rfind("sendFile,", 0) == 0) --onTheirWay;
    }
    // The simulated socket writes a byte once the peer has it, so what is on its way is held
    // to the socket's share of the stream before the window fills.
    EXPECT_LE(most, core::laneWindowChunks);
    // Dividing by somewhat more than a chunk leaves room for what surrounds the bytes in each
    // message, so the bound is the number of whole chunk messages that fit the socket's share.
    EXPECT_GE(static_cast<std::size_t>(most),
              core::streamSocketBytesMax / (core::laneChunkBytes + 64));
}

TEST_P(LaneNodes, AFileThatDoesNotFitTheDiskIsRefusedBeforeAnythingIsMade) {
    const std::string bytes = everyByte(50'000, 8);
    bob.put("share", "big.bin", bytes);
    struct Case {
        std::uint64_t free;
        bool fits;
    };
    // One byte too few is refused and an exact fit is accepted. The refusal has to come first,
    // while big.bin does not exist yet, or the check that nothing was made would find the file of
    // the other round.
    for (const Case c : {Case{49'999, false}, Case{50'000, true}}) {
        SCOPED_TRACE(c.free);
        ann.files.freeBytesCap = c.free;
        // Boxes add up over the rounds, so the refusal is checked as one more than before.
        const std::size_t boxes = ann.boxes().size();
        const std::size_t mark = w.log.size();
        download("big.bin");
        w.run();
        EXPECT_EQ(fs::exists(ann.down / "big.bin"), c.fits);
        const auto fromAnn = w.sentSince(mark, ann, bob);
        EXPECT_EQ(std::count(fromAnn.begin(), fromAnn.end(), "setupFile,2,2"), c.fits ? 1 : 0);
        if (!c.fits) {
            ASSERT_EQ(ann.boxes().size(), boxes + 1);
            EXPECT_EQ(ann.boxes().back(),
                      "Quinbarrow cannot download big.bin: it needs 50000 bytes and the "
                      "download folder's disk has 49999 free.");
            // Bob gives the number back once no setup comes.
            w.run(600'000);
            // The next round depends on this too: it expects "setupFile,2,2", and Bob announces
            // the file as number 2 again only if the refused one has let go of it.
            EXPECT_TRUE(noFileOpen(bob));
        }
        EXPECT_TRUE(noFileOpen(ann));
    }
}

TEST_P(LaneNodes, EightDownloadsAtOnceShareTheConnectionAndAllArriveWhole) {
    std::vector<std::string> contents;
    for (unsigned i = 0; i < 8; ++i) {
        // Size and content differ from file to file, so a chunk written into the wrong file shows
        // up in the comparison.
        contents.push_back(everyByte(700'000 + i * 1000, 20 + i));
        bob.put("share", "f" + std::to_string(i) + ".bin", contents.back());
    }
    ann.select("Bob");
    ann.node->Command1_Click();
    w.run();
    for (unsigned i = 0; i < 8; ++i) request("f" + std::to_string(i) + ".bin");
    w.run(600'000);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(readFile(ann.down / ("f" + std::to_string(i) + ".bin")), contents[i]) << i;
    EXPECT_TRUE(noFileOpen(ann));
    EXPECT_TRUE(noFileOpen(bob));
}

// A user who asks for more files at once than the sender lets one peer hold numbers gets them
// all: the sender serves the rest as the first ones end, instead of refusing them.
TEST_P(TwoNodes, MoreFilesAskedForAtOnceThanAPeerMayHoldAllArrive) {
    // Eight more than one peer may hold at a time, so some requests have to wait for a number
    // whatever the limit is.
    constexpr unsigned count = core::peerFileNumbersMax + 8;
    std::vector<std::string> contents;
    for (unsigned i = 0; i < count; ++i) {
        contents.push_back(everyByte(150'000 + i, i));
        bob.put("share", "f" + std::to_string(i) + ".bin", contents.back());
    }
    ann.select("Bob");
    ann.node->Command1_Click();
    w.run();
    // All the requests go out before the network runs again, so none of the files can have ended
    // when the last one is asked for.
    for (unsigned i = 0; i < count; ++i) request("f" + std::to_string(i) + ".bin");
    w.run(600'000);
    for (unsigned i = 0; i < count; ++i)
        EXPECT_EQ(readFile(ann.down / ("f" + std::to_string(i) + ".bin")), contents[i]) << i;
    // Arriving whole is not enough: neither user may have seen a refusal on the way, as a box, as
    // the sender's answer to Ann, or as a line in Bob's transcript.
    EXPECT_TRUE(ann.boxes().empty());
    EXPECT_EQ(ann.transcript().find("File not found"), std::string::npos);
    EXPECT_EQ(bob.transcript().find("was refused"), std::string::npos);
    EXPECT_TRUE(noFileOpen(ann));
    EXPECT_TRUE(noFileOpen(bob));
}

// While eight files stream, a chat line goes out behind no more than the socket's share of the
// stream, counted in bytes Bob had handed to the connection that Ann had not read yet; and the
// files take turns.
TEST_P(LaneNodes, AChatLineWaitsBehindNoMoreThanTheSocketsShareOfEightStreams) {
    constexpr unsigned files = 8;
    std::vector<std::string> contents;
    for (unsigned i = 0; i < files; ++i) {
        contents.push_back(everyByte(3'000'000 + i, 40 + i));
        bob.put("share", "f" + std::to_string(i) + ".bin", contents.back());
    }
    ann.select("Bob");
    ann.node->Command1_Click();
    w.run();
    // The two logs are marked separately: w.log holds messages as they were written and w.reads
    // the pieces as they were read, so their positions have nothing to do with each other.
    const std::size_t writeMark = w.log.size(), readMark = w.reads.size();
    for (unsigned i = 0; i < files; ++i) request("f" + std::to_string(i) + ".bin");
    const auto fromBobToAnn = [&](const World::Sent& e) {
        return e.from == bob.ip && e.to == ann.ip;
    };
    std::size_t handed = 0, read = 0;
    // Recounts both totals from the marks each time it is called and leaves them in handed and
    // read for the checks below. The header is added to each written message so that both totals
    // count bytes of the stream. It returns what Ann has read, which is what the wait below goes
    // by.
    const auto count = [&] {
        handed = read = 0;
        for (std::size_t i = writeMark; i < w.log.size(); ++i)
            if (fromBobToAnn(w.log[i])) handed += w.log[i].bytes.size() + core::laneHeaderBytes;
        for (std::size_t i = readMark; i < w.reads.size(); ++i)
            if (fromBobToAnn(w.reads[i])) read += w.reads[i].bytes.size();
        return read;
    };
    // Well into the streams, every file still sending.
    ASSERT_TRUE(w.runUntil([&] { return count() > files * 1024 * 1024; }));
    // The totals were last counted before this point, so the chat line is in neither of them.
    const std::size_t chatAt = w.log.size();
    bob.select("Ann");
    bob.form().txtSend = "a line in the middle";
    bob.node->cmdSend_Click();
    // The network does not run between the click and this check, so the line must reach the
    // connection within the click itself and not queue behind chunks that still wait their turn.
    ASSERT_GT(w.log.size(), chatAt);
    EXPECT_EQ(w.log[chatAt].bytes, "print,a line in the middle");
    // Without a backlog of more than one chunk the limit on the next line would hold trivially and
    // prove nothing about the streams.
    ASSERT_GT(handed, read + core::laneChunkBytes) << "nothing Bob handed waits for Ann to read it";
    EXPECT_LE(handed - read, core::streamSocketBytesMax);

    // The files take turns of streamTurnFrames chunks: every run of that many turns after the
    // line holds chunks of every file.
    w.run(600'000);
    // One full round: every file takes one turn of streamTurnFrames chunks.
    const std::size_t turns = files * static_cast<std::size_t>(core::streamTurnFrames);
    std::vector<std::string> numbers;
    // Collects the file numbers of the first two rounds' worth of chunks after the chat line.
    // "moreFile," is 9 characters long, so the number starts at 9 and ends at the next comma: in
    // "moreFile,12,..." that comma is at 11, which gives 2 characters, "12".
    for (std::size_t i = chatAt; i < w.log.size() && numbers.size() < 2 * turns; ++i)
        if (fromBobToAnn(w.log[i]) && w.log[i].bytes.rfind("moreFile,", 0) == 0)
            numbers.push_back(w.log[i].bytes.substr(9, w.log[i].bytes.find(',', 9) - 9));
    ASSERT_EQ(numbers.size(), 2 * turns);
    // The window of one round slides chunk by chunk, so the fair share has to hold from any
    // starting point and not just where a round happens to begin. That makes turns + 1 windows.
    for (std::size_t at = 0; at + turns <= numbers.size(); ++at) {
        std::vector<std::string> run(numbers.begin() + static_cast<long>(at),
                                     numbers.begin() + static_cast<long>(at + turns));
        // unique drops only neighbouring duplicates, so the numbers are sorted first; what remains
        // is the count of different files in the window.
        std::sort(run.begin(), run.end());
        EXPECT_EQ(std::unique(run.begin(), run.end()) - run.begin(), static_cast<long>(files))
            << at;
    }
    EXPECT_EQ(ann.transcript().find("a line in the middle") != std::string::npos, true);
    for (unsigned i = 0; i < files; ++i)
        EXPECT_EQ(readFile(ann.down / ("f" + std::to_string(i) + ".bin")), contents[i]) << i;
    EXPECT_TRUE(noFileOpen(bob));
}

// Ten thousand old bytes against five new ones: any of the old tail left behind would show in the
// content. The folder must also hold that one name and no leftover of the transfer.
TEST_P(TwoNodes, AReceivedFileReplacesALongerOneOfTheSameName) {
    ann.put("down", "a.txt", std::string(10000, 'x'));
    bob.put("share", "a.txt", "short");
    download("a.txt");
    w.run();
    EXPECT_EQ(readFile(ann.down / "a.txt"), "short");
    EXPECT_EQ(entries(ann.down), std::vector<std::string>{"a.txt"});
}

TEST_P(TwoNodes, TwoDownloadsOfOneFileAtOnceBothComplete) {
    const std::string bytes = everyByte(9000, 3);
    bob.put("share", "same.bin", bytes);
    const std::size_t mark = w.log.size();
    download("same.bin");
    // The row is still selected from the first request, so this click asks for the same file again
    // before the first transfer has run.
    ann.node->cmdRequestFile_Click();
    w.run();
    const auto fromBob = w.sentSince(mark, bob, ann);
    // The messages of the two transfers may interleave, so each is looked for by itself instead of
    // comparing the whole list. Bob opens the file twice, as numbers 2 and 3, and each number must
    // be closed exactly once.
    EXPECT_NE(std::find(fromBob.begin(), fromBob.end(), madeOf(2, bytes.size(), "same.bin")),
              fromBob.end());
    EXPECT_NE(std::find(fromBob.begin(), fromBob.end(), madeOf(3, bytes.size(), "same.bin")),
              fromBob.end());
    EXPECT_EQ(std::count(fromBob.begin(), fromBob.end(), doneOf(2, bytes)), 1);
    EXPECT_EQ(std::count(fromBob.begin(), fromBob.end(), doneOf(3, bytes)), 1);
    EXPECT_EQ(readFile(ann.down / "same.bin"), bytes);
    EXPECT_EQ(entries(ann.down), std::vector<std::string>{"same.bin"});
    EXPECT_TRUE(noFileOpen(ann));
    EXPECT_TRUE(noFileOpen(bob));
}

// Both nodes send and receive at the same time, so file numbers for both roles come from the same
// table on each side. All eight files must arrive, with every number free again afterwards.
TEST_P(TwoNodes, SeveralTransfersBothWaysAtOnce) {
    std::vector<std::string> toAnn, toBob;
    for (int i = 0; i < 4; ++i) {
        toAnn.push_back(everyByte(5000 + 3000 * i, 10 + i));
        toBob.push_back(everyByte(7000 + 1000 * i, 20 + i));
        bob.put("share", "b" + std::to_string(i), toAnn.back());
        ann.put("share", "a" + std::to_string(i), toBob.back());
    }
    for (int i = 0; i < 4; ++i) download("b" + std::to_string(i));
    bob.select("Ann");
    bob.node->Command1_Click();
    w.run();
    // Ann shares exactly four files, so rows 0 to 3 cover all of them in whatever order they are
    // listed.
    for (int i = 0; i < 4; ++i) {
        bob.form().lstFiles.select(i);
        bob.node->cmdRequestFile_Click();
    }
    w.run(60'000);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(readFile(ann.down / ("b" + std::to_string(i))), toAnn[i]) << i;
        EXPECT_EQ(readFile(bob.down / ("a" + std::to_string(i))), toBob[i]) << i;
    }
    EXPECT_TRUE(noFileOpen(ann));
    EXPECT_TRUE(noFileOpen(bob));
}

// The stream cut and joined anywhere, and, in the later rounds, stalling inside messages as a
// lost segment does until it is sent again: every file arrives byte-exact.
TEST_P(TwoNodes, TransfersBothWaysSurviveAStreamThatIsCutJoinedAndStalled) {
    sim::Faults faults;
    faults.jitterMs = 2;
    faults.cutProbability = 0.5;
    faults.joinProbability = 0.5;
    for (unsigned round : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        // The faults object lives through all rounds, so the stall set in a later round has to be
        // taken out again before the next listings go.
        faults.stallProbability = 0.0;
        w.network.setFaults(faults);
        std::vector<std::string> toAnn, toBob;
        for (int i = 0; i < 3; ++i) {
            // The sizes are 4064, 8129 and 12194: exactly one plain chunk, one byte over two and
            // two bytes over three. The names and sizes repeat in every round but the seed does
            // not, so a file left from the round before cannot pass for the new one.
            toAnn.push_back(everyByte(4064 * (i + 1) + i, round * 10 + i));
            toBob.push_back(everyByte(3000 + 5000 * i, round * 20 + i));
            bob.put("share", "b" + std::to_string(i), toAnn.back());
            ann.put("share", "a" + std::to_string(i), toBob.back());
        }
        // The listings go first: a stall inside a listing's last name cuts it, as the wire
        // cannot tell.
        bob.select("Ann");
        bob.node->Command1_Click();
        ann.select("Bob");
        ann.node->Command1_Click();
        w.run();
        // Rounds 1 to 3 only cut and join the stream; rounds 4 to 8 stall it as well.
        if (round > 3) {
            faults.stallProbability = 0.3;
            w.network.setFaults(faults);
        }
        for (int i = 0; i < 3; ++i) request("b" + std::to_string(i));
        for (int i = 0; i < 3; ++i) {
            bob.form().lstFiles.select(i);
            bob.node->cmdRequestFile_Click();
        }
        w.run(120'000);
        for (int i = 0; i < 3; ++i) {
            const auto got = readFile(ann.down / ("b" + std::to_string(i)));
            EXPECT_TRUE(got == toAnn[i]) << round << i << ": " << got.size() << " bytes";
            const auto back = readFile(bob.down / ("a" + std::to_string(i)));
            EXPECT_TRUE(back == toBob[i]) << round << i << ": " << back.size() << " bytes";
        }
        // What follows << is evaluated only when the check fails, so front is never called on an
        // empty list.
        EXPECT_TRUE(ann.boxes().empty()) << round << ann.boxes().front();
        EXPECT_TRUE(bob.boxes().empty()) << round << bob.boxes().front();
        EXPECT_TRUE(noFileOpen(ann)) << round;
        EXPECT_TRUE(noFileOpen(bob)) << round;
        // The stream was indeed read in other pieces than it was written.
        std::size_t cut = 0;
        // A piece counts as cut or joined when no single written message has the same bytes.
        // Neither log is cleared between rounds, so the count covers all rounds so far.
        for (const auto& r : w.reads) {
            cut += std::none_of(w.log.begin(), w.log.end(),
                                [&](const World::Sent& s) { return s.bytes == r.bytes; });
        }
        EXPECT_GT(cut, 10u) << round;
        // The emptied lists make the next round depend on its own listings: a name left from this
        // round would let a request through even if the new listing never came.
        ann.form().lstFiles.clear();
        bob.form().lstFiles.clear();
    }
}

TEST_P(TwoNodes, ADownloadCutShortLeavesNothingBehindOnEitherSide) {
    using How = World::Cut;
    // The sender's death comes last: its node is gone for good afterwards.
    for (How how : {How::LinkBreaks, How::ReceiverDrops, How::SenderDrops, How::SenderDies}) {
        SCOPED_TRACE(static_cast<int>(how));
        if (ann.slotOf("Bob") == 0) w.connect(ann, bob);
        ann.put("down", "big.bin", "what was here before");
        // On the lane a window of chunks goes at once: enough file for it to be under way.
        bob.put("share", "big.bin", everyByte(lane() ? 8 * 1024 * 1024 : 200'000, 5));
        const std::size_t mark = w.log.size();
        download("big.bin");
        // A tenth of the file or so is on its way.
        ASSERT_TRUE(w.runUntil([&] {
            std::size_t chunks = 0;
            for (const auto& m : w.sentSince(mark, bob, ann))
                chunks += m.rfind("moreFile,", 0) == 0;
            return chunks >= 5;
        }));
        ASSERT_EQ(ann.node->transfers().openFileCount(), 1);
        w.cut(how, ann, "Ann", bob, "Bob");
        w.run();
        EXPECT_TRUE(noFileOpen(ann));
        if (how != How::SenderDies) {
            EXPECT_TRUE(noFileOpen(bob));
        }
        EXPECT_EQ(readFile(ann.down / "big.bin"), "what was here before");
        // On the lane what came (if anything did) is kept aside, under a hidden name, to be
        // continued; it goes at the end of the run.
        const auto& held = ann.node->transfers().heldParts();
        ASSERT_LE(held.size(), lane() ? 1u : 0u);
        if (!held.empty()) {
            EXPECT_EQ(fs::file_size(held[0].path), held[0].bytes);
            EXPECT_EQ(entries(ann.down).size(), 2u);
            ann.node->Form_Unload();
        }
        EXPECT_EQ(entries(ann.down), std::vector<std::string>{"big.bin"});
        EXPECT_TRUE(ann.node->transfers().unanswered().empty());
    }
}

// --- Uploads and refusals ----------------------------------------------------------------

TEST_P(TwoNodes, AnUploadIsAcceptedOrRefusedByThePermission) {
    ann.put("share", "up.txt", "uploaded bytes");
    bob.form().ChkTransfers = 1;  // logging itself stays off
    for (bool permitted : {false, true}) {
        bob.form().ChkUpload = permitted ? 1 : 0;
        ann.select("Bob");
        ann.form().File3.select(0);
        const std::size_t mark = w.log.size();
        ann.node->cmdUpload_Click();
        w.run();
        const auto fromBob = w.sentSince(mark, bob, ann);
        ASSERT_FALSE(fromBob.empty());
        if (!permitted) {
            EXPECT_EQ(fromBob, std::vector<std::string>{"print,Uploading not permited."});
            EXPECT_NE(ann.transcript().find("Bob: Uploading not permited."), std::string::npos);
            EXPECT_FALSE(fs::exists(bob.down / "up.txt"));
        } else {
            EXPECT_EQ(fromBob.front(), "requestFile,up.txt");
            EXPECT_EQ(readFile(bob.down / "up.txt"), "uploaded bytes");
            EXPECT_EQ(bob.form().lstLogging.items(),
                      std::vector<std::string>{"up.txt is being uploaded from Ann"});
            // Both sides say where the file went: not the share folder the upload box sits
            // under, but the receiver's download folder.
            EXPECT_NE(ann.transcript().find("Bob takes up.txt: an upload is saved in the "
                                            "download folder of the node it goes to"),
                      std::string::npos);
            EXPECT_NE(bob.transcript().find("It is saved in the download folder, " +
                                            bob.down.string() + " (uploads go there"),
                      std::string::npos);
        }
    }
}

TEST_P(TwoNodes, AskedForAFileTheDownloadFolderHasTheUserSaysWhatBecomesOfIt) {
    using platform::ReplaceAnswer;
    struct Case {
        const char* what;
        ReplaceAnswer answer;
        std::vector<std::string> down;  // the download folder afterwards
        std::string inName;             // what a.txt holds afterwards
    };
    const std::vector<Case> cases = {
        {"cancel", ReplaceAnswer::Cancel, {"a.txt"}, "Ann's"},
        {"replace", ReplaceAnswer::Replace, {"a.txt"}, "Bob's"},
        {"keep both", ReplaceAnswer::KeepBoth, {"a (2).txt", "a.txt"}, "Ann's"},
    };
    ann.view.setAutoAnswer(std::nullopt);  // Ann answers herself
    bob.put("share", "a.txt", "Bob's");
    ann.select("Bob");
    ann.node->Command1_Click();
    w.run();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& f : entries(ann.down)) fs::remove(ann.down / f);
        ann.put("down", "a.txt", "Ann's");
        const std::size_t rows = ann.node->transferRecords().records().size();
        const std::size_t mark = w.log.size();
        request("a.txt");
        w.run();
        // Nothing is asked of the peer before the user has answered.
        EXPECT_TRUE(w.sentSince(mark, ann, bob).empty());
        ASSERT_EQ(ann.view.pendingQuestions(), 1u);
        EXPECT_EQ(ann.view.oldestQuestion().rfind("a.txt is already in the download folder.", 0),
                  0u);
        ann.view.answerReplace(c.answer);
        w.run();
        EXPECT_EQ(entries(ann.down), c.down);
        EXPECT_EQ(readFile(ann.down / "a.txt"), c.inName);
        if (c.answer == ReplaceAnswer::KeepBoth) {
            EXPECT_EQ(readFile(ann.down / "a (2).txt"), "Bob's");
        }
        const bool asked = c.answer != ReplaceAnswer::Cancel;
        EXPECT_EQ(ann.node->transferRecords().records().size(), rows + (asked ? 1 : 0));
        EXPECT_EQ(w.sentSince(mark, ann, bob).empty(), !asked);
        EXPECT_TRUE(ann.boxes().empty());
    }
}

TEST_P(TwoNodes, AnOfferedFileIsServedWithSharingOffButOnlyOnce) {
    ann.form().optShare = 1;
    bob.form().ChkUpload = 1;
    ann.put("share", "up.txt", "offered");
    ann.select("Bob");
    ann.form().File3.select(0);
    ann.node->cmdUpload_Click();
    w.run();
    EXPECT_EQ(readFile(bob.down / "up.txt"), "offered");
    // Bob asks again on his own: the offer has been used up.
    const std::size_t mark = w.log.size();
    bob.form().lstFiles.add("up.txt");
    bob.form().lstFiles.select(0);
    bob.select("Ann");
    bob.node->cmdRequestFile_Click();
    w.run();
    // On the lane the refusal names the file, so that Bob's row ends at once.
    std::vector<std::string> refusal{"print,Directory Search denied."};
    if (lane()) refusal.push_back("refusedFile,denied,up.txt");
    EXPECT_EQ(w.sentSince(mark, ann, bob), refusal);
}

TEST_P(TwoNodes, ANodeThatDoesNotShareRefusesRequests) {
    bob.put("share", "a.txt", "x");
    bob.form().optShare = 1;
    ann.form().lstFiles.add("a.txt");
    ann.form().lstFiles.select(0);
    ann.select("Bob");
    const std::size_t mark = w.log.size();
    ann.node->cmdRequestFile_Click();
    w.run();
    std::vector<std::string> refusal{"print,Directory Search denied."};
    if (lane()) refusal.push_back("refusedFile,denied,a.txt");
    EXPECT_EQ(w.sentSince(mark, bob, ann), refusal);
    EXPECT_FALSE(fs::exists(ann.down / "a.txt"));
}

TEST_P(TwoNodes, TheUserIsToldWhenNothingUsableIsSelected) {
    struct Case {
        const char* what;
        std::function<void()> act;
        std::string box;
    };
    const std::vector<Case> cases = {
        {"download without a peer", [&] { ann.node->cmdRequestFile_Click(); },
         "There was an error while trying to download file."},
        {"upload without a peer", [&] { ann.node->cmdUpload_Click(); },
         "You must first select who to upload to inConnections/Chat window."},
        {"listing without a peer", [&] { ann.node->Command1_Click(); },
         "You must first select who you want to get directory from in Connections/Chat "
         "window."},
    };
    for (const auto& c : cases) {
        // Selecting "" leaves no peer selected. The view is cleared as well, so that each case is
        // compared with its own box only.
        ann.form().tvwConnects.select("");
        ann.view.clear();
        const std::size_t mark = w.log.size();
        c.act();
        w.run();
        EXPECT_EQ(ann.boxes(), std::vector<std::string>{c.box}) << c.what;
        EXPECT_TRUE(w.sentSince(mark, ann, bob).empty()) << c.what;
    }
}

// --- One node against a peer played by hand ----------------------------------------------

using AgainstRawPeer = BobAndRawPeer;

TEST_F(AgainstRawPeer, NamesThatAreNoPlainFileNamesAreNotFound) {
    bob.put("share", "a.txt", "x");
    const std::string notFound = "print,File not found or currenty open. Refresh directory.";
    // Several of these end in a.txt, which exists, so dropping the path part and serving the rest
    // would be caught. The last name is built with its length, 7, to keep the NUL inside it;
    // without the length it would end at the NUL and be the plain, existing "a.txt".
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "..\\a.txt", "../share/a.txt", "sub/a.txt",
                                  "c:a.txt", "missing.txt", std::string("a.txt\0x", 7)}) {
        EXPECT_EQ(exchange("requestFile," + name), std::vector<std::string>{notFound}) << name;
    }
    // A folder has an acceptable name and does exist, but it must get the same answer as a missing
    // file.
    fs::create_directory(bob.share / "folder");
    EXPECT_EQ(exchange("requestFile,folder"), std::vector<std::string>{notFound});
    EXPECT_EQ(bob.node->transfers().openFileCount(), 0);
}

TEST_F(AgainstRawPeer, TheClipGoesFromTheApplicationFolderOnlyAsTheClipBobSends) {
    // The two files share a name but not their content, so the chunk received below tells which
    // folder it was read from.
    bob.put("app", "QB_SoundFile.wav", "clip");
    bob.put("share", "QB_SoundFile.wav", "not the clip");
    // Asked for, the name is neither the clip nor a file of the share folder's listing.
    EXPECT_EQ(
        exchange("requestFile,QB_SoundFile.wav"),
        std::vector<std::string>{"print,File not found or currenty open. Refresh directory."});
    EXPECT_EQ(bob.node->transfers().sendClip(bob.slotOf("Eve")),
              sharing::Transfers::Announce::Announced);
    w.run();
    EXPECT_EQ(peer.take(), std::vector<std::string>{"makeFile,2,QB_SoundFile.wav"});
    // Bob's number is 2 and Eve's is 5: she addresses him with 2, and his chunks and fileDone
    // carry 5.
    EXPECT_EQ(exchange("setupFile,2,5"), std::vector<std::string>{"moreFile,5,clip"});
    EXPECT_EQ(exchange("sendFile,2"), std::vector<std::string>{"fileDone,5"});
}

TEST_F(AgainstRawPeer, AnUnaskedMakeFileCreatesNothingButAClipIsAlwaysTaken) {
    // No request or permitted offer came before this, so Bob neither answers nor creates the file.
    EXPECT_TRUE(exchange("makeFile,2,a.txt").empty());
    EXPECT_FALSE(fs::exists(bob.down / "a.txt"));
    bob.put("app", "QB_SoundFile.wav", "my own recording");
    EXPECT_EQ(exchange("makeFile,7,QB_SoundFile.wav"), std::vector<std::string>{"setupFile,7,2"});
    // While a clip is arriving the state holds -1 and the send button is off; both go back once
    // fileDone has put the new clip in place.
    EXPECT_EQ(bob.st().voiceClipPending, -1);
    EXPECT_FALSE(bob.form().cmdSendSoundEnabled.get());
    // Until the clip is complete, the recording it replaces is untouched.
    EXPECT_EQ(exchange("moreFile,2,new clip"), std::vector<std::string>{"sendFile,7"});
    EXPECT_EQ(readFile(bob.app / "QB_SoundFile.wav"), "my own recording");
    EXPECT_TRUE(exchange("fileDone,2").empty());
    EXPECT_EQ(readFile(bob.app / "QB_SoundFile.wav"), "new clip");
    EXPECT_EQ(bob.st().voiceClipPending, 0);
    EXPECT_TRUE(bob.form().cmdSendSoundEnabled.get());
}

TEST_F(AgainstRawPeer, TheClipStepsDriveTheRecorderInOrder) {
    struct Recorder : sharing::ClipHooks {
        void recorder(const std::string& c) override { commands.push_back(c); }
        std::vector<std::string> commands;
    } rec;
    // The recorder is driven through this hook, which the test uses to note each command. The
    // first three messages bring a clip in, the other three send an ordinary file out, and the
    // list is compared whole, so an extra command, another order or another letter case ("open"
    // and "Open" are different entries) fails.
    bob.node->transfers().setClipHooks(&rec);
    bob.put("share", "s.txt", "x");
    exchange("makeFile,3,QB_SoundFile.wav");
    exchange("moreFile,2,clip");
    exchange("fileDone,2");
    exchange("requestFile,s.txt");
    exchange("setupFile,2,4");
    exchange("sendFile,2");
    EXPECT_EQ(rec.commands, (std::vector<std::string>{"Close", "open", "Play", "Open"}));
    // rec dies at the end of this test while Bob's node lives on in the fixture, so the hook must
    // not go on pointing at it.
    bob.node->transfers().setClipHooks(nullptr);
}

TEST_F(AgainstRawPeer, MalformedOrForeignNumbersDropTheMessage) {
    bob.put("share", "a.txt", "content");
    peer.send("requestFile,a.txt");
    w.run();
    ASSERT_EQ(peer.take(), std::vector<std::string>{"makeFile,2,a.txt"});
    // Only file 2 is open and it waits for its setup. The list tries a number that is no number,
    // receiver numbers outside the valid range (202 is the highest), a sender number far too
    // large, a sendFile before the setup, and a file that was never opened.
    for (const char* m : {"setupFile,x,3", "setupFile,2,0", "setupFile,2,203", "setupFile,2,-3",
                          "setupFile,70000,3", "sendFile,2", "setupFile,3,3"}) {
        EXPECT_TRUE(exchange(m).empty()) << m;
    }
    // The same announcement still works, so the dropped messages have neither closed the file nor
    // moved it on.
    EXPECT_EQ(exchange("setupFile,2,3"), std::vector<std::string>{"moreFile,3,content"});
    // Once set up, a second setupFile would put a second chunk on its way.
    EXPECT_TRUE(exchange("setupFile,2,3").empty());
    EXPECT_EQ(exchange("sendFile,2"), std::vector<std::string>{"fileDone,3"});
}

TEST_F(AgainstRawPeer, AnotherPeerCannotSteerATransfer) {
    RawPeer mallory{w, "10.0.0.66", "Mal"};
    mallory.connectTo(bob);
    bob.put("share", "a.txt", std::string(5000, 'a'));
    exchange("requestFile,a.txt");
    // The number and the form of this message are right, but file 2 was announced to Eve. A number
    // counts only together with the peer it was given to.
    mallory.send("setupFile,2,3");
    w.run();
    EXPECT_TRUE(mallory.take().empty());
    // Eve still gets her first chunk, so the foreign setupFile has not used up the setup.
    ASSERT_EQ(exchange("setupFile,2,3").size(), 1u);
    mallory.send("sendFile,2");
    w.run();
    EXPECT_TRUE(mallory.take().empty());
    // A sendFile from the wrong peer must not push the next chunk out to Eve either: she has not
    // answered the first one yet.
    EXPECT_TRUE(peer.take().empty());
}

TEST_F(AgainstRawPeer, AnAnnouncedFileWithoutSetupGivesItsNumberBack) {
    bob.put("share", "a.txt", "x");
    EXPECT_EQ(exchange("requestFile,a.txt"), std::vector<std::string>{"makeFile,2,a.txt"});
    // The number is taken from the open on: a second file gets the next one.
    EXPECT_EQ(exchange("requestFile,a.txt"), std::vector<std::string>{"makeFile,3,a.txt"});
    // Numbers 2 and 3 are both held by announcements without a setup. When the wait is over both
    // are free, the search starts at 2 again, and a setupFile that comes too late finds nothing.
    EXPECT_EQ(bob.node->transfers().findFreeFileNumber(), 4);
    w.run(sharing::setupWaitMs + 1000);
    EXPECT_EQ(bob.node->transfers().openFileCount(), 0);
    EXPECT_EQ(bob.node->transfers().findFreeFileNumber(), 2);
    EXPECT_TRUE(exchange("setupFile,2,3").empty());
}

TEST_F(AgainstRawPeer, AFileSetUpInTimeIsNotTakenBackLater) {
    bob.put("share", "a.txt", std::string(9000, 'q'));
    exchange("requestFile,a.txt");
    ASSERT_EQ(exchange("setupFile,2,3").size(), 1u);
    // The wait for a setup must end with the setup. If it still ran, the file would be closed here
    // and the next sendFile would get no answer.
    w.run(sharing::setupWaitMs + 1000);
    // The 9000 bytes make chunks of 4064, 4064 and 872. The setup brought the first, these two
    // lines fetch the others, and the last sendFile gets fileDone.
    ASSERT_EQ(exchange("sendFile,2").size(), 1u);
    ASSERT_EQ(exchange("sendFile,2").size(), 1u);
    EXPECT_EQ(exchange("sendFile,2"), std::vector<std::string>{"fileDone,3"});
    EXPECT_EQ(bob.node->transfers().openFileCount(), 0);
}

// A peer that falls silent in the middle of a transfer without closing the connection: both
// roles give the file up after a while, and nothing is left under the real name.
TEST_F(AgainstRawPeer, ATransferThatStallsIsGivenUpOnEitherSide) {
    bob.put("share", "a.txt", std::string(9000, 'q'));
    exchange("requestFile,a.txt");
    ASSERT_EQ(exchange("setupFile,2,3").size(), 1u);
    bob.form().ChkUpload = 1;
    ASSERT_EQ(exchange("uploadingFile,b.txt"), std::vector<std::string>{"requestFile,b.txt"});
    // Bob now has both roles at once: he sends a.txt as his number 2 and receives b.txt as his
    // number 3, which is Eve's 7.
    ASSERT_EQ(exchange("makeFile,7,b.txt"), std::vector<std::string>{"setupFile,7,3"});
    ASSERT_EQ(exchange("moreFile,3,first"), std::vector<std::string>{"sendFile,7"});
    EXPECT_EQ(bob.node->transfers().openFileCount(), 2);
    // One second short of the limit both files must still be open; the 2000 ms after that carry
    // the clock one second past it.
    w.scheduler.runFor(sharing::stallWaitMs - 1000);
    EXPECT_EQ(bob.node->transfers().openFileCount(), 2);
    w.scheduler.runFor(2000);
    EXPECT_EQ(bob.node->transfers().openFileCount(), 0);
    // Only the download brings a box. Giving up a.txt, which Bob was sending, does not interrupt
    // him.
    EXPECT_EQ(bob.boxes(), std::vector<std::string>{
                               "Quinbarrow gave up downloading b.txt: nothing came from the "
                               "sender for two minutes."});
    EXPECT_FALSE(fs::exists(bob.down / "b.txt"));
    EXPECT_TRUE(exchange("sendFile,2").empty());
}

TEST_F(AgainstRawPeer, TwoHundredAndOneTransfersAndTheRefusalOfTheNext) {
    // Receiving: 201 files open, the next announcement is refused with the box and no answer.
    // One peer holds at most its share of the numbers, so seven peers fill them.
    bob.form().ChkUpload = 1;
    std::vector<std::unique_ptr<RawPeer>> others;
    for (int k = 1; k < 7; ++k) {
        others.push_back(
            std::make_unique<RawPeer>(w, "10.0.2." + std::to_string(k), "P" + std::to_string(k)));
        others.back()->connectTo(bob);
    }
    // Picks the peer for file i so that none goes over its share: the first peerFileNumbersMax
    // files go to Eve, the next as many to P1, and so on. With k at 0 for Eve, the others sit at k
    // - 1, and at would throw if the share became too small for seven peers to cover all 202
    // files.
    auto uploader = [&](int i) -> RawPeer& {
        const int k = i / core::peerFileNumbersMax;
        return k == 0 ? peer : *others.at(static_cast<std::size_t>(k - 1));
    };
    for (int i = 0; i < 202; ++i) {
        const std::string name = "r" + std::to_string(i);
        RawPeer& p = uploader(i);
        p.exchange("uploadingFile," + name);
        // The sender's numbers run from 2 to 202 and the last file starts over: i = 0 gives 2, i =
        // 200 gives 202 and i = 201 gives 2 again. The refusal therefore comes from Bob having no
        // number left, not from an invalid number in the message.
        const auto reply = p.exchange("makeFile," + std::to_string(2 + i % 201) + "," + name);
        if (i < 201) {
            EXPECT_EQ(reply.size(), 1u) << i;
        } else {
            EXPECT_TRUE(reply.empty());
        }
    }
    EXPECT_EQ(bob.boxes(), std::vector<std::string>{"Error opening file!"});
    EXPECT_EQ(bob.node->transfers().openFileCount(), 201);
    // Zero means that no number is free, so it can never be handed out as one.
    EXPECT_EQ(bob.node->transfers().findFreeFileNumber(), 0);
    // Sending: with every number in use the requester hears that the file cannot be served.
    bob.put("share", "a.txt", "x");
    EXPECT_EQ(
        uploader(201).exchange("requestFile,a.txt"),
        std::vector<std::string>{"print,File not found or currenty open. Refresh directory."});
    EXPECT_FALSE(fs::exists(bob.down / "r201"));
    // The peers go: all 201 unfinished files go with them.
    peer.sock->close();
    for (auto& p : others) p->sock->close();
    w.run();
    EXPECT_EQ(bob.node->transfers().openFileCount(), 0);
    EXPECT_TRUE(entries(bob.down).empty());
}

TEST_F(AgainstRawPeer, ADownloadBobAskedForReplacesAFileButNeverOneOfTheProgramsOwn) {
    struct Case {
        std::string name;
        bool downloadsInAppFolder;
        std::string savedAs;
    };
    // The names of the program's own files are kept off in whichever folder the downloads go to:
    // preferences.cfg where the real one lies, and favorites.cfg in an ordinary download folder.
    // Both are saved under a numbered name, while a.txt simply replaces the old file.
    const std::vector<Case> cases = {
        {"a.txt", false, "a.txt"},
        {"preferences.cfg", true, "preferences (2).cfg"},
        {"favorites.cfg", false, "favorites (2).cfg"},
    };
    bob.put("app", "preferences.cfg", "Bob's preferences");
    for (const auto& c : cases) {
        const fs::path down = c.downloadsInAppFolder ? bob.app : bob.down;
        ASSERT_TRUE(bob.node->setDownloadFolder(down.string()));
        // With downloads going to the application folder, the file to protect is already there and
        // must not be overwritten by the test.
        if (!c.downloadsInAppFolder) bob.put("down", c.name, "what was here");
        bob.select("Eve");
        auto& list = bob.form().lstFiles;
        list.clear();
        list.add(c.name);
        list.select(0);
        bob.node->cmdRequestFile_Click();
        w.run();
        EXPECT_EQ(peer.take(), std::vector<std::string>{"requestFile," + c.name});
        // Bob's number is 2 in every round, which holds only because the fileDone of the round
        // before gave it back.
        EXPECT_EQ(exchange("makeFile,4," + c.name), std::vector<std::string>{"setupFile,4,2"});
        exchange("moreFile,2,Eve's " + c.name);
        exchange("fileDone,2");
        EXPECT_EQ(readFile(down / c.savedAs), "Eve's " + c.name) << c.name;
    }
    EXPECT_EQ(readFile(bob.app / "preferences.cfg"), "Bob's preferences");
    EXPECT_EQ(readFile(bob.down / "favorites.cfg"), "what was here");
    EXPECT_TRUE(bob.boxes().empty());
}

TEST_F(AgainstRawPeer, AFileThatCannotBeCreatedGivesItsNumberBack) {
    bob.form().ChkUpload = 1;
    // The offer is accepted while the folder still exists, so the failure comes only when makeFile
    // tries to create the file.
    exchange("uploadingFile,a.txt");
    // The download folder has gone since it was chosen.
    fs::remove_all(bob.down);
    EXPECT_TRUE(exchange("makeFile,5,a.txt").empty());
    EXPECT_EQ(bob.boxes(), std::vector<std::string>{"Error opening file!"});
    EXPECT_EQ(bob.node->transfers().openFileCount(), 0);
    EXPECT_EQ(bob.st().fileSlots[2], 0);
}

TEST_F(AgainstRawPeer, APeerThatGoesAwayMidTransferLeavesNothingBehind) {
    enum class How { PeerCloses, NetworkCuts, UserDrops };
    for (How how : {How::PeerCloses, How::NetworkCuts, How::UserDrops}) {
        RawPeer p{w, "10.0.1." + std::to_string(static_cast<int>(how)), "Dan"};
        p.connectTo(bob);
        bob.form().ChkUpload = 1;
        bob.put("down", "keep.txt", "the file that was here before");
        bob.put("share", "out.txt", std::string(20000, 'o'));
        auto say = [&](const std::string& m) { return p.exchange(m); };
        say("uploadingFile,keep.txt");
        ASSERT_EQ(say("makeFile,4,keep.txt"), std::vector<std::string>{"setupFile,4,2"});
        say("moreFile,2," + std::string(core::chunkBytes, 'h'));  // the first of several
        ASSERT_EQ(say("requestFile,out.txt"), std::vector<std::string>{"makeFile,3,out.txt"});
        say("setupFile,3,9");
        say("uploadingFile,other.txt");
        EXPECT_EQ(bob.node->transfers().openFileCount(), 2);

        if (how == How::PeerCloses) p.sock->close();
        if (how == How::NetworkCuts) w.network.cut(p.ip, bob.ip);
        if (how == How::UserDrops) {
            bob.select("Dan");
            bob.node->cmdDrop_Click();
        }
        w.run();
        EXPECT_EQ(bob.node->transfers().openFileCount(), 0);
        EXPECT_TRUE(std::all_of(bob.st().fileSlots.begin(), bob.st().fileSlots.end(),
                                [](int v) { return v == 0; }));
        const auto& pending = bob.node->transfers().unanswered();
        EXPECT_TRUE(std::none_of(pending.begin(), pending.end(),
                                 [&](const auto& t) { return t.slot == bob.slotOf("Dan"); }));
        EXPECT_EQ(readFile(bob.down / "keep.txt"), "the file that was here before");
        EXPECT_EQ(entries(bob.down), std::vector<std::string>{"keep.txt"});
    }
}

// Eve plays the lane by hand and uploads a file to Bob, closing it with the end given: only a
// file whose check is the hash of what arrived is saved, and only an empty one may come
// without a check.
TEST_F(AgainstRawPeer, OnTheLaneAFileWhoseHashDiffersOrIsMissingIsDiscardedAndSaidSo) {
    const std::string bytes = everyByte(10'000, 4);
    sharing::FileHash right, none;
    right.update(bytes);
    std::string upper = right.hex();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string differs =
        "what arrived is not what the sender sent (its whole-file check "
        "differs). Nothing was saved; try again.";
    const std::string missing =
        "its sender did not say what it sent (no whole-file check came "
        "with its end). Nothing was saved; try again.";
    struct Case {
        const char* what;
        std::string content, end;  // end: what follows "fileDone,2"
        std::string box;           // empty: the file is saved
    };
    const Case cases[] = {
        {"its hash", bytes, "," + right.hex(), ""},
        {"another hash", bytes, "," + std::string(32, '0'), differs},
        {"its hash in capitals", bytes, "," + upper, differs},
        {"no hash field", bytes, "", missing},
        {"an empty hash", bytes, ",", missing},
        {"31 digits", bytes, "," + right.hex().substr(1), missing},
        {"33 digits", bytes, "," + right.hex() + "0", missing},
        {"32 letters that are no digits", bytes, "," + std::string(32, 'g'), missing},
        {"an empty file without a hash", "", "", ""},
        {"an empty file with its hash", "", "," + none.hex(), ""},
        {"an empty file with an empty hash", "", ",", missing},
    };
    bob.form().ChkUpload = 1;
    peer.send("welcome,qblane1");
    w.run();
    peer.send("welcome,qblane1");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t boxesBefore = bob.boxes().size();
        const std::string name = "up" + std::to_string(n++) + ".bin";
        peer.send(core::laneFrame("uploadingFile," + name));
        w.run();
        peer.send(core::laneFrame("makeFile,2," + std::to_string(c.content.size()) + "," + name));
        w.run();
        if (!c.content.empty()) peer.send(core::laneFrame("moreFile,2," + c.content));
        peer.send(core::laneFrame("fileDone,2" + c.end));
        w.run();
        const bool saved = c.box.empty();
        EXPECT_EQ(fs::exists(bob.down / name), saved);
        if (saved) {
            EXPECT_EQ(readFile(bob.down / name), c.content);
        }
        EXPECT_EQ(bob.node->transfers().openFileCount(), 0);
        const auto boxes = bob.boxes();
        EXPECT_EQ(boxes.size() - boxesBefore, saved ? 0u : 1u);
        if (!saved && !boxes.empty()) {
            EXPECT_EQ(boxes.back(), "Quinbarrow discarded " + name + ": " + c.box);
            const auto& row = bob.node->transferRecords().records().back();
            EXPECT_EQ(row.reason, c.box == differs ? "its whole-file check did not match, so it "
                                                     "was discarded"
                                                   : "its sender gave no whole-file check for it, "
                                                     "so it was discarded");
        }
    }
    // No file is left half-written under a hidden name either.
    for (const auto& e : entries(bob.down)) EXPECT_NE(e[0], '.') << e;
}

}  // namespace
}  // namespace qb::sharingtest
