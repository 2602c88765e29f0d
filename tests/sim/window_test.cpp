// The lane's window sized to the path: it grows while the path holds more than it and only
// then, up to its bound; files share the connection; a chat line goes ahead of the chunks; a
// receiver that answers nothing gets no more than the first window, as from an earlier version.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/framing.h"
#include "core/lane.h"
#include "core/streamqueue.h"
#include "core/transport.h"
#include "sharing/transferrecords.h"
#include "sharing/transfers.h"
#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

using core::laneChunkBytes;
using core::laneWindowChunks;
using core::laneWindowChunksMax;

constexpr std::size_t mib = 1024 * 1024;

class PathWindow : public ::testing::Test {
protected:
    void SetUp() override { w.connect(ann, bob); }

    // Ann lists Bob's folder and asks for the named files, as a user picks them.
    void requestAll(const std::vector<std::string>& names) {
        ann.select("Bob");
        ann.node->Command1_Click();
        w.run();
        for (const auto& name : names) w.request(ann, "Bob", name);
    }
    bool chunk(const World::Sent& e) const {
        return e.from == bob.ip && e.bytes.rfind("moreFile,", 0) == 0;
    }
    // The chunks Bob has sent and not yet had answers for, as he sees them: his writes less
    // the answers he has read, counted after every event from log and reads at counting().
    struct OnTheirWay {
        std::size_t log, reads;
        int now = 0, most = 0;
    };
    OnTheirWay counting() const { return {w.log.size(), w.reads.size()}; }
    void count(OnTheirWay& c) const {
        for (; c.log < w.log.size(); ++c.log) c.now += chunk(w.log[c.log]) ? 1 : 0;
        for (; c.reads < w.reads.size(); ++c.reads) {
            const auto& e = w.reads[c.reads];
            if (e.from != ann.ip || e.to != bob.ip) continue;
            for (auto at = e.bytes.find("sendFile,"); at != std::string::npos;
                 at = e.bytes.find("sendFile,", at + 1))
                --c.now;
        }
        c.most = std::max(c.most, c.now);
    }
    bool downloaded(std::size_t files) const {
        std::size_t done = 0;
        for (auto at = ann.transcript().find("File successfully downloaded");
             at != std::string::npos; at = ann.transcript().find("File successfully", at + 1))
            ++done;
        return done >= files && ann.node->transfers().openFileCount() == 0;
    }

    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann");
    Host& bob = w.addHost("10.0.0.2", "Bob");
};

// The window follows what the path holds: where a write counts only once the peer has read it,
// the socket's share is all the path takes and the chunks wait in the node; on a long path the
// window grows past its first size, up to its bound. Whatever the window, the node keeps no
// more of it than half the connection's queue, and a chat line goes out ahead of every chunk
// waiting.
TEST_F(PathWindow, TheWindowGrowsToWhatThePathHoldsWithinItsBound) {
    struct Case {
        const char* what;
        int latencyMs;  // one way
        std::size_t bufferBytes;
        int fewest, most;  // chunks on their way at the most
    };
    const int socketShare = static_cast<int>(core::streamSocketBytesMax / (laneChunkBytes + 64));
    // At 100 MB/s a round trip of 80 ms holds 122 chunks, one of 200 ms 305.
    const Case cases[] = {
        {"the socket is the limit", 1, 0, socketShare, laneWindowChunks},
        {"a round trip of 80 ms, 6 MiB in the sender's buffer", 40, 6 * mib, 100,
         laneWindowChunksMax - 1},
        {"a round trip of 200 ms, more than the bound", 100, 64 * mib, laneWindowChunksMax,
         laneWindowChunksMax},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Faults faults;
        faults.latencyMs = c.latencyMs;
        faults.sendBufferBytes = c.bufferBytes;
        faults.bytesPerMs = 100'000;  // 100 MB/s
        // What arrives together is read together, as TCP joins it.
        faults.joinProbability = 1.0;
        faults.joinWindowMs = 0;
        w.network.setLinkFaults(ann.ip, bob.ip, faults);
        const std::string name = "w" + std::to_string(n++) + ".bin";
        const std::string bytes = everyByte(48 * mib + 3, 5);
        bob.put("share", name, bytes);
        requestAll({name});
        OnTheirWay onTheirWay = counting();
        std::size_t heldMost = 0;
        bool chatted = false;
        ASSERT_TRUE(w.runUntil(
            [&] {
                count(onTheirWay);
                heldMost = std::max(heldMost, bob.node->transport().waitingBytesTotal());
                // Halfway, when the window has grown, Bob says a line.
                if (!chatted &&
                    ann.node->transferRecords().records().back().bytes > 24 * 1024 * 1024) {
                    chatted = true;
                    const std::size_t at = w.log.size();
                    bob.select("Ann");
                    bob.form().txtSend = "halfway";
                    bob.node->cmdSend_Click();
                    EXPECT_GT(w.log.size(), at);
                    if (w.log.size() > at) {
                        EXPECT_EQ(w.log[at].bytes, "print,halfway");
                    }
                }
                return downloaded(1);
            },
            600'000));
        w.run(600'000);
        EXPECT_EQ(readFile(ann.down / name), bytes);
        EXPECT_GE(onTheirWay.most, c.fewest);
        EXPECT_LE(onTheirWay.most, c.most);
        EXPECT_LE(heldMost, core::sendQueueBytesMax / 2 + laneChunkBytes + 64);
        EXPECT_TRUE(chatted);
        EXPECT_NE(ann.transcript().find("halfway"), std::string::npos);
        ann.heard.clear();
    }
}

// Two files on a path that holds far more than the first window: each window grows, and they
// share the connection evenly while both are under way.
TEST_F(PathWindow, TwoFilesShareTheGrownWindowEvenly) {
    sim::Faults faults;
    faults.latencyMs = 40;
    faults.sendBufferBytes = 64 * mib;
    faults.bytesPerMs = 100'000;
    faults.joinProbability = 1.0;
    faults.joinWindowMs = 0;
    w.network.setLinkFaults(ann.ip, bob.ip, faults);
    const std::string a = everyByte(24 * mib, 1), b = everyByte(24 * mib + 9, 2);
    bob.put("share", "a.bin", a);
    bob.put("share", "b.bin", b);
    const std::size_t mark = w.log.size();
    requestAll({"a.bin", "b.bin"});
    OnTheirWay onTheirWay = counting();
    ASSERT_TRUE(w.runUntil(
        [&] {
            count(onTheirWay);
            return downloaded(2);
        },
        600'000));
    w.run(600'000);
    ASSERT_EQ(readFile(ann.down / "a.bin"), a);
    ASSERT_EQ(readFile(ann.down / "b.bin"), b);
    // The chunks of each file up to the first chunk of either file's last few.
    std::map<std::string, int> sent;
    const int total = static_cast<int>(a.size() / laneChunkBytes);
    for (std::size_t i = mark; i < w.log.size(); ++i) {
        if (!chunk(w.log[i])) continue;
        const auto& m = w.log[i].bytes;
        const std::string number = m.substr(9, m.find(',', 9) - 9);
        if (++sent[number] >= total - laneWindowChunks) break;
    }
    ASSERT_EQ(sent.size(), 2u);
    const int fewer = std::min(sent.begin()->second, sent.rbegin()->second);
    const int more = std::max(sent.begin()->second, sent.rbegin()->second);
    EXPECT_GE(fewer * 10, more * 9) << fewer << " against " << more;
    EXPECT_GT(onTheirWay.most, 2 * laneWindowChunks);
}

// A plain peer sees none of it: on the same path its download stays lock-step, one chunk on
// its way at a time, every message as the plain wire has it.
TEST(PathWindowPlain, APlainDownloadStaysOneChunkAtATime) {
    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann", {}, false);
    Host& bob = w.addHost("10.0.0.2", "Bob");
    w.connect(ann, bob);
    sim::Faults faults;
    faults.latencyMs = 10;
    faults.sendBufferBytes = 4 * mib;
    faults.bytesPerMs = 100'000;
    w.network.setLinkFaults(ann.ip, bob.ip, faults);
    const std::string bytes = everyByte(20 * core::chunkBytes + 5, 4);
    bob.put("share", "p.bin", bytes);
    const std::size_t mark = w.log.size();
    w.askFor(ann, "Bob", "p.bin");
    w.run(600'000);
    ASSERT_EQ(readFile(ann.down / "p.bin"), bytes);
    int onItsWay = 0, most = 0;
    std::size_t chunks = 0;
    for (std::size_t i = mark; i < w.log.size(); ++i) {
        const auto& m = w.log[i].bytes;
        if (w.log[i].from == bob.ip && m.rfind("moreFile,", 0) == 0) {
            most = std::max(most, ++onItsWay);
            EXPECT_LE(m.size(), std::string("moreFile,2,").size() + core::chunkBytes);
            ++chunks;
        }
        if (w.log[i].from == ann.ip && m.rfind("sendFile,", 0) == 0) --onItsWay;
    }
    EXPECT_EQ(most, 1);
    EXPECT_EQ(chunks, 21u);
}

// A receiver played by hand on the lane, answering the way one of an earlier version does (or
// not at all): the window grows only by answers. With none, the first window is all it gets;
// with every chunk answered as it comes, the file arrives whole and checked.
TEST(PathWindowRaw, AReceiverGetsNoMoreThanItsAnswersAllow) {
    World w;
    Host& bob = w.addHost("10.0.0.2", "Bob");
    const std::string bytes = everyByte(100 * laneChunkBytes + 7, 9);
    bob.put("share", "a.bin", bytes);
    LanePeer eve(w, "10.0.0.9", "Eve");
    eve.join(bob);
    core::LaneReader reader;
    const auto frames = [&] {
        std::vector<std::string> in;
        for (const auto& r : eve.raw.take()) EXPECT_TRUE(reader.feed(r, in));
        return in;
    };
    frames();
    eve.raw.send(core::laneFrame("requestFile,a.bin"));
    w.run();
    ASSERT_EQ(frames(),
              std::vector<std::string>{"makeFile,2," + std::to_string(bytes.size()) + ",a.bin"});
    eve.raw.send(core::laneFrame("setupFile,2,7"));
    w.run(60'000);
    std::vector<std::string> got = frames();
    EXPECT_EQ(got.size(), static_cast<std::size_t>(laneWindowChunks));
    // Each chunk answered as it is read, as every receiver does.
    std::string received;
    bool ended = false;
    while (!got.empty()) {
        for (const auto& m : got) {
            if (m.rfind("moreFile,7,", 0) == 0) {
                received += m.substr(11);
                eve.raw.send(core::laneFrame("sendFile,2"));
            } else {
                EXPECT_EQ(m.rfind("fileDone,7,", 0), 0u) << m;
                ended = true;
            }
        }
        w.run(60'000);
        got = frames();
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(received, bytes);
    EXPECT_EQ(bob.node->transfers().openFileCount(), 0);
}

}  // namespace
}  // namespace qb::sharingtest
