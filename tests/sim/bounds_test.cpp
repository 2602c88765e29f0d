// What one peer may give a node and hold of it, and what all peers together may make it hold:
// lists and names cut at their bounds, unasked voice clips and file numbers, the unfinished
// messages and the bytes waiting to go out across every slot, and contact lists that a burst
// of changes sends once.

#include "core/bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "core/framing.h"
#include "core/transport.h"
#include "sharing/transfers.h"
#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string clip = "QB_SoundFile.wav";

// Lines of the host's transcript that hold part.
int linesWith(Host& h, const std::string& part) {
    int n = 0;
    const std::string text = h.transcript();
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// What a raw peer's connection to the host counts as: open, or closed by the host.
bool stillOpen(RawPeer& p) { return p.sock->state() == platform::kStateConnected; }

class PeerBounds : public BobAndRawPeer {
protected:
    std::unique_ptr<RawPeer> another(const std::string& ip, const std::string& name) {
        auto p = std::make_unique<RawPeer>(w, ip, name);
        p->connectTo(bob);
        return p;
    }
};

TEST_F(PeerBounds, ListsPastTheirBoundKeepTheFirstRowsAndSayItOnce) {
    struct Case {
        std::string what;
        int bound;
        std::function<std::string(int rows)> message;
        std::function<int()> kept;
        // The text of the last row kept.
        std::function<std::string()> lastKept;
        std::string lastWanted;  // its beginning
        std::string line;
    };
    auto& connect = bob.node->frmConnect();
    const std::string eveKey = "Eve10.0.0.9";
    const std::vector<Case> cases = {
        {"contacts", core::listedContactsMax,
         [](int rows) {
             std::string m = "listOfContacts," + std::to_string(rows);
             for (int i = 0; i < rows; ++i)
                 m += ",c" + std::to_string(i) + ",10.8." + std::to_string(i / 250) + "." +
                      std::to_string(i % 250) + ",yes";
             return m + ",null";
         },
         [&] { return static_cast<int>(bob.form().tvwConnects.children(eveKey).size()); },
         [&] { return bob.form().tvwConnects.children(eveKey).back()->text; },
         "c" + std::to_string(core::listedContactsMax - 1),
         "Eve (10.0.0.9) listed more than 1024 contacts; the rest were ignored."},
        {"listing", core::listedRowsMax,
         [](int rows) {
             std::string m = "showFiles," + std::to_string(rows);
             for (int i = 0; i < rows; ++i) m += ",f" + std::to_string(i);
             return m;
         },
         [&] { return bob.form().lstFiles.count(); },
         [&] { return bob.form().lstFiles.item(bob.form().lstFiles.count() - 1); },
         "f" + std::to_string(core::listedRowsMax - 1),
         "Eve (10.0.0.9) listed more than 10000 files; the rest were ignored."},
        {"search results", core::listedRowsMax,
         [](int rows) {
             std::string m = "fileFound,Update your Quinbarrow";
             for (int i = 0; i < rows; ++i) m += "*m" + std::to_string(i);
             return m + ",Eve,10.0.0.9,Bob,10.0.0.2,null";
         },
         [&] { return connect.lstSearch.count(); },
         [&] { return connect.lstSearch.item(connect.lstSearch.count() - 1); },
         "m" + std::to_string(core::listedRowsMax - 1) + "\t",
         "Eve (10.0.0.9) found more than 10000 files; the rest were ignored."},
    };
    for (const Case& c : cases) {
        auto clearLists = [&] {
            bob.form().lstFiles.clear();
            connect.lstSearch.clear();
            connect.lstSearchIP.clear();
        };
        // Up to the bound everything is taken, and nothing is said.
        clearLists();
        exchange(c.message(c.bound));
        EXPECT_EQ(c.kept(), c.bound) << c.what;
        EXPECT_EQ(linesWith(bob, c.line), 0) << c.what;
        // Past it, twice: the first rows, and one line.
        for (int round = 0; round < 2; ++round) {
            clearLists();
            exchange(c.message(c.bound + 7));
            EXPECT_EQ(c.kept(), c.bound) << c.what;
            EXPECT_TRUE(c.lastKept().starts_with(c.lastWanted)) << c.what << ": " << c.lastKept();
        }
        EXPECT_EQ(linesWith(bob, c.line), 1) << c.what;
    }
    EXPECT_TRUE(bob.boxes().empty());
    EXPECT_TRUE(stillOpen(peer));
}

TEST_F(PeerBounds, NamesAreCutAtTheirBoundWithoutSplittingACharacter) {
    struct Case {
        std::string name, kept;  // as the plain wire carries them, a byte a character
        bool said;
    };
    // On the plain wire every byte is a character: the bound counts them, and the node holds
    // each in UTF-8, two bytes for these.
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "\xE9\xC9";  // éÉ
    const std::vector<Case> cases = {
        {std::string(300'000, 'n'), std::string(255, 'n'), true},
        {accented, accented.substr(0, 255), true},
        {std::string(255, 'k'), std::string(255, 'k'), false},
    };
    const core::CodePage cp;
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string ip = "10.0.3." + std::to_string(i + 1);
        peers.push_back(another(ip, cases[i].name));
        const std::string held = cp.toUtf8(cases[i].kept);
        const int slot = bob.slotOf(held);
        ASSERT_NE(slot, 0) << i;
        EXPECT_TRUE(bob.form().tvwConnects.contains(held + ip)) << i;
        EXPECT_EQ(linesWith(bob, "A peer (" + ip + ") sent a name or field longer than 255 bytes"),
                  cases[i].said ? 1 : 0)
            << i;
    }
    // Another peer hears of them under the names kept: its answer stays small.
    const Strings answer = exchange("requestContacts,null");
    ASSERT_EQ(answer.size(), 1u);
    for (const Case& c : cases)
        EXPECT_NE(answer[0].find("," + c.kept + ",10.0.3."), std::string::npos);
    EXPECT_LT(answer[0].size(), 4 * 300u);
}

TEST_F(PeerBounds, AnUnaskedClipIsOnePerPeerAndBoundedInBytes) {
    const Strings appBefore = entries(bob.app);
    ASSERT_EQ(exchange("makeFile,2," + clip), Strings{"setupFile,2,2"});
    // A second clip of the same peer while the first arrives is refused, twice, said once.
    EXPECT_TRUE(exchange("makeFile,3," + clip).empty());
    EXPECT_TRUE(exchange("makeFile,4," + clip).empty());
    EXPECT_EQ(linesWith(bob,
                        "Eve (10.0.0.9) sent a voice clip while another of its clips was "
                        "arriving; it was refused."),
              1);
    EXPECT_EQ(bob.node->transfers().openFileCount(), 1);

    // Full chunks up to the bound are taken; the one past it ends the clip.
    const std::string chunk(core::chunkBytes, 'a');
    const std::size_t full = core::unaskedClipBytesMax / core::chunkBytes;
    for (std::size_t i = 0; i < full; ++i)
        ASSERT_EQ(exchange("moreFile,2," + chunk), Strings{"sendFile,2"}) << i;
    EXPECT_TRUE(exchange("moreFile,2," + chunk).empty());
    EXPECT_TRUE(exchange("moreFile,2," + chunk).empty());
    EXPECT_EQ(bob.node->transfers().openFileCount(), 0);
    EXPECT_EQ(linesWith(bob,
                        "Eve (10.0.0.9) sent a voice clip longer than 4 MiB; it was given "
                        "up and removed."),
              1);
    // Nothing of it is left in the application folder, under its name or any other.
    EXPECT_EQ(entries(bob.app), appBefore);
    EXPECT_TRUE(exchange("fileDone,2").empty());
    EXPECT_EQ(entries(bob.app), appBefore);

    // The bound is the peer's own: another peer's clip arrives meanwhile, and so does Eve's
    // next one once hers has gone.
    auto cy = another("10.0.0.3", "Cy");
    EXPECT_EQ(cy->exchange("makeFile,7," + clip), Strings{"setupFile,7,2"});
    EXPECT_EQ(exchange("makeFile,5," + clip), Strings{"setupFile,5,3"});
}

TEST_F(PeerBounds, OnePeerHoldsAtMostItsShareOfTheFileNumbers) {
    bob.form().ChkUpload = 1;
    bob.put("share", "a.txt", "x");
    for (int i = 0; i < core::peerFileNumbersMax + 8; ++i) {
        const std::string name = "u" + std::to_string(i);
        exchange("uploadingFile," + name);
        const Strings reply = exchange("makeFile," + std::to_string(2 + i) + "," + name);
        EXPECT_EQ(reply.size(), i < core::peerFileNumbersMax ? 1u : 0u) << i;
    }
    EXPECT_EQ(bob.node->transfers().openFileCount(), core::peerFileNumbersMax);
    // A clip is refused. Asking Bob for files makes them wait, as many as may wait on a
    // connection; the next is refused as when every number is taken.
    EXPECT_TRUE(exchange("makeFile,60," + clip).empty());
    for (std::size_t i = 0; i < sharing::waitingRequestsPerSlotMax; ++i)
        EXPECT_TRUE(exchange("requestFile,a.txt").empty()) << i;
    EXPECT_EQ(exchange("requestFile,a.txt"),
              Strings{"print,File not found or currenty open. Refresh directory."});
    // One of Eve's uploads ends: the first request that waited takes its number.
    EXPECT_EQ(exchange("fileDone,2"), Strings{"makeFile,2,a.txt"});
    EXPECT_EQ(linesWith(bob,
                        "Eve (10.0.0.9) holds 32 file numbers already; its next transfer "
                        "was refused."),
              1);
    EXPECT_TRUE(bob.boxes().empty());
    // Another peer still gets its number, both ways.
    auto cy = another("10.0.0.3", "Cy");
    EXPECT_EQ(cy->exchange("requestFile,a.txt"), Strings{"makeFile,34,a.txt"});
    EXPECT_EQ(cy->exchange("makeFile,9," + clip), Strings{"setupFile,9,35"});
    // Eve goes: what she asked for and that still waits goes with her.
    peer.sock->close();
    w.run();
    EXPECT_EQ(bob.node->transfers().openFileCount(), 2);
}

// Many peers at once against the node's budgets.
class NodeBudgets : public BobAndRawPeer {
protected:
    // A connection from another host, not introduced.
    std::unique_ptr<RawPeer> stranger(int n) {
        auto p = std::make_unique<RawPeer>(w, "10.0.4." + std::to_string(n), "");
        p->sock->connect(bob.ip, bob.st().connectionPort);
        return p;
    }
    const core::Transport& transport() { return bob.node->transport(); }
    // Eve still talks with Bob.
    void expectEveHeard() {
        EXPECT_TRUE(exchange("print,still there").empty());
        EXPECT_TRUE(bob.transcript().ends_with("\r\nEve: still there"));
    }
};

TEST_F(NodeBudgets, UnfinishedMessagesOfAllSlotsStayWithinTheBudget) {
    constexpr int count = 20;
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int n = 1; n <= count; ++n) peers.push_back(stranger(n));
    w.run(100);
    // Each holds nearly all one slot may of a listing that never ends, kept from ending by
    // more bytes before the slot is quiet; together far more than the node's budget.
    for (auto& p : peers) p->send("showFiles,3,");
    const std::string piece(64 * 1024, 'x');
    std::size_t most = 0;
    for (std::size_t held = piece.size(); held < core::assemblyBytesMax; held += piece.size()) {
        for (auto& p : peers) p->send(piece);
        w.runUntil([] { return false; }, 5);
        most = std::max(most, transport().bufferedBytesTotal());
        ASSERT_LE(most, core::assemblyBytesBudget);
    }
    EXPECT_GT(most, core::assemblyBytesBudget - core::assemblyBytesMax);
    const int gaveWay = linesWith(bob,
                                  ") sent a message that did not end while the node held too "
                                  "much of such messages; it was thrown away.");
    EXPECT_GE(gaveWay,
              static_cast<int>(count - core::assemblyBytesBudget / core::assemblyBytesMax));
    // Nothing held once they have gone.
    for (auto& p : peers) p->sock->close();
    w.run();
    EXPECT_EQ(transport().bufferedBytesTotal(), 0u);
    expectEveHeard();
}

TEST(NodeBudget, APeerThatReadsNothingIsLetGoWhenWhatWaitsForItIsFull) {
    struct Case {
        std::string what;
        int unread;   // peers that read nothing
        int lines;    // chat lines of lineBytes Bob sends
        int dropped;  // of the unread peers, at least
        bool everyUnreadGoes;
    };
    constexpr std::size_t lineBytes = 1024 * 1024;
    const std::vector<Case> cases = {
        // One peer: its own queue fills first.
        {"one peer", 1, 9, 1, true},
        // Twelve peers of 6 MiB each stay within their own queues, not within the node's.
        {"many peers", 12, 6, 2, false},
    };
    for (const Case& c : cases) {
        World world;
        Host& ann = world.addHost("10.0.0.1", "Ann");
        RawPeer reader{world, "10.0.5.1", "Reader"};
        reader.connectTo(ann);
        std::vector<std::unique_ptr<RawPeer>> unread;
        for (int n = 0; n < c.unread; ++n) {
            unread.push_back(std::make_unique<RawPeer>(world, "10.0.6." + std::to_string(n + 1),
                                                       "U" + std::to_string(n)));
            unread.back()->connectTo(ann);
            world.network.stopReading(unread.back()->ip);
        }
        const int open = ann.st().openCount;
        auto& transport = ann.node->transport();
        for (int i = 0; i < c.lines; ++i) {
            ann.form().txtSend = std::string(lineBytes - 1, static_cast<char>('a' + i));
            ann.node->cmdSend_Click();
            EXPECT_LE(transport.waitingBytesTotal(), core::sendQueueBytesBudget) << c.what;
            world.run(2 * core::sendPauseMs);
        }
        world.run();
        int dropped = 0;
        for (auto& p : unread) dropped += !stillOpen(*p);
        EXPECT_GE(dropped, c.dropped) << c.what;
        if (c.everyUnreadGoes) {
            EXPECT_EQ(dropped, c.unread) << c.what;
        }
        EXPECT_EQ(linesWith(ann, "reads nothing of what is sent to it; the connection was closed."),
                  dropped)
            << c.what;
        EXPECT_EQ(ann.st().openCount, open - dropped) << c.what;
        // The peer that reads got every line, whole.
        std::string heard;
        for (const auto& piece : reader.take())
            if (!piece.starts_with("listOfContacts,")) heard += piece;
        EXPECT_EQ(heard.size(), c.lines * (lineBytes + 5)) << c.what;
        EXPECT_TRUE(stillOpen(reader)) << c.what;
    }
}

TEST_F(PeerBounds, ABurstOfChangesSendsEachSlotTheFirstListAndOneMoreTheNewest) {
    // Five peers whose welcome texts arrive together, and one that leaves at the same time:
    // each change would send Eve a list of its own. The first goes at once, the rest as one.
    std::vector<std::unique_ptr<RawPeer>> others;
    std::string expected = "listOfContacts,5";
    for (int n = 1; n <= 5; ++n) {
        const std::string ip = "10.0.7." + std::to_string(n);
        others.push_back(another(ip, "P" + std::to_string(n)));
        expected += ",P" + std::to_string(n) + "," + ip + ",yes";
    }
    expected += ",null";
    auto dan = another("10.0.0.4", "Dan");
    w.run();
    peer.take();
    for (auto& p : others) p->send("printWelcome,x");
    dan->sock->close();
    w.run();
    Strings lists;
    for (const auto& piece : peer.take())
        if (piece.starts_with("listOfContacts,")) lists.push_back(piece);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists.back(), expected);
    // A change later on is a list of its own again.
    others.back()->sock->close();
    w.run();
    EXPECT_EQ(peer.take().size(), 1u);
}

}  // namespace
}  // namespace qb::sharingtest
