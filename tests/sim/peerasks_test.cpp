// What a peer's names may make the node hold: a name longer than any file name is refused on
// every verb and either wire; the parts of files peers say they hold and the requests that wait
// for a file number are kept per connection, go with it, and stay within the node's budget.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/bounds.h"
#include "sharing/filehash.h"
#include "sharing/transfers.h"
#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

using Lines = std::vector<std::string>;
using core::fileNameBytesMax;

const std::string notFound = "print,File not found or currenty open. Refresh directory.";

std::string hashOf(std::string_view bytes) {
    sharing::FileHash h;
    h.update(bytes);
    return h.hex();
}

// A peer of Bob's on the lane or on the plain wire, each message in the wire's own form.
struct AnyPeer {
    AnyPeer(World& w, Host& bob, const std::string& ip, bool lane, const std::string& name = "Eve")
        : lane(lane), peer(w, ip, name) {
        if (lane)
            peer.join(bob);
        else
            peer.raw.connectTo(bob);
    }
    void send(const std::string& m) { lane ? peer.send(m) : peer.raw.send(m); }
    Lines exchange(const std::string& m) {
        if (lane) return peer.exchange(m);
        return peer.raw.exchange(m);
    }
    bool lane;
    LanePeer peer;
};

class HeldNames : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        bob.put("share", "a.txt", "the bytes of a");
        bob.put("share", "b.bin", bytes);
    }
    sharing::Transfers& transfers() { return bob.node->transfers(); }
    const sharing::PeerAsks& asks() { return transfers().peerAsks(); }
    // The peer takes its whole share of Bob's file numbers, and answers none of them.
    void holdEveryNumber(AnyPeer& p) {
        for (int i = 0; i < core::peerFileNumbersMax; ++i)
            ASSERT_EQ(p.exchange("requestFile,a.txt").size(), 1u) << i;
    }
    World w;
    Host& bob = w.addHost("10.0.0.2", "Bob");
    const std::string bytes = everyByte(3 * core::laneChunkBytes, 2);
};

INSTANTIATE_TEST_SUITE_P(Wires, HeldNames, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Lane" : "Plain"; });

TEST_P(HeldNames, ARequestLongerThanAFileNameNeitherWaitsNorIsEchoed) {
    AnyPeer eve(w, bob, "10.0.0.9", GetParam());
    holdEveryNumber(eve);
    // A letter of two bytes in UTF-8 is one byte on the plain wire, which is what counts.
    const bool lane = GetParam();
    const std::string letter = lane ? "\xc3\xa9" : "\xe9";
    const std::size_t lettersMax = lane ? fileNameBytesMax / 2 : fileNameBytesMax;
    const auto letters = [&](std::size_t n) {
        std::string name;
        for (std::size_t i = 0; i < n; ++i) name += letter;
        return name;
    };
    struct Case {
        const char* what;
        std::string name;
        bool waits;
    };
    const Case cases[] = {
        {"as long as a file name may be", std::string(fileNameBytesMax, 'w'), true},
        {"a byte longer", std::string(fileNameBytesMax + 1, 'w'), false},
        {"4 MiB", std::string(4 * 1024 * 1024 - 32, 'w'), false},
        {"as many letters as fit", letters(lettersMax), true},
        {"a letter more", letters(lettersMax + 1), false},
    };
    std::size_t waiting = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Lines reply = eve.exchange("requestFile," + c.name);
        waiting += c.waits;
        EXPECT_EQ(reply, c.waits ? Lines{} : Lines{notFound});
        EXPECT_EQ(asks().waiting(bob.slotOf("Eve")), waiting);
        EXPECT_LE(asks().bytes(), waiting * (2 * fileNameBytesMax + sharing::askEntryBytes));
    }
    // An offer of a file of such a name is not answered with a request for it.
    bob.form().ChkUpload = 1;
    EXPECT_EQ(eve.exchange("uploadingFile," + std::string(fileNameBytesMax + 1, 'u')), Lines{});
    EXPECT_EQ(eve.exchange("uploadingFile,u.txt"), Lines{"requestFile,u.txt"});
    // The connection goes: what waited goes with it.
    eve.peer.raw.sock->close();
    w.run();
    EXPECT_EQ(asks().bytes(), 0u);
    EXPECT_EQ(asks().waiting(1), 0u);
}

// --- Claims: what a receiver says it holds, on the lane --------------------------------------

class Claims : public HeldNames {
protected:
    std::string claimOf(std::size_t held, const std::string& name) {
        return "resumeFile," + std::to_string(held) + "," +
               hashOf(std::string_view(bytes).substr(0, held)) + "," + name;
    }
    // Asks for b.bin and says whether Bob continues after the part claimed.
    bool continues(AnyPeer& p) {
        const Lines reply = p.exchange("requestFile,b.bin");
        return std::any_of(reply.begin(), reply.end(),
                           [](const std::string& m) { return m.rfind("resumeFrom,", 0) == 0; });
    }
};

TEST_F(Claims, AClaimLongerThanAFileNameIsNotKeptAndPushesNoOtherOut) {
    AnyPeer eve(w, bob, "10.0.0.9", true);
    const int slot = bob.slotOf("Eve");
    eve.send(claimOf(core::laneChunkBytes, "b.bin"));
    // As many claims as a connection may keep, each with a name no file can have: none is
    // kept, so the claim for b.bin is still the slot's oldest and is not pushed out.
    for (std::size_t i = 0; i < sharing::pendingPerSlotMax; ++i)
        eve.send(claimOf(1, std::to_string(i) + std::string(4 * 1024 * 1024 - 64, 'n')));
    w.run();
    EXPECT_EQ(asks().claims(slot), 1u);
    EXPECT_LE(asks().bytes(), fileNameBytesMax + sharing::askEntryBytes);
    EXPECT_TRUE(continues(eve));
    // A name as long as a file name may be is kept.
    eve.send(claimOf(1, std::string(fileNameBytesMax, 'k')));
    w.run();
    EXPECT_EQ(asks().claims(slot), 1u);
}

TEST_F(Claims, AreKeptPerConnectionAndNameAndGoWithTheConnection) {
    AnyPeer eve(w, bob, "10.0.0.9", true);
    AnyPeer cy(w, bob, "10.0.0.3", true);
    const int eveSlot = 1, cySlot = 2;
    // The same name on two connections: two claims, each used by its own connection only.
    eve.send(claimOf(core::laneChunkBytes, "b.bin"));
    cy.send(claimOf(core::laneChunkBytes, "b.bin"));
    // A second claim of a name takes the place of the first.
    eve.send(claimOf(core::laneChunkBytes + 1, "b.bin"));
    w.run();
    EXPECT_EQ(asks().claims(eveSlot), 1u);
    EXPECT_EQ(asks().claims(cySlot), 1u);
    const Lines reply = eve.exchange("requestFile,b.bin");
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.front(), "resumeFrom,2," + std::to_string(core::laneChunkBytes + 1));
    EXPECT_EQ(asks().claims(eveSlot), 0u);
    EXPECT_EQ(asks().claims(cySlot), 1u);
    // Cy goes before asking: its claim goes with it, and its slot's next peer starts clean.
    cy.peer.raw.sock->close();
    w.run();
    EXPECT_EQ(asks().claims(cySlot), 0u);
    EXPECT_EQ(asks().bytes(), 0u);
}

TEST_F(Claims, ACrowdOfConnectionsHoldsNoMoreThanTheNodesBudget) {
    // Each connection keeps as many claims as it may, of names as long as may be: together
    // more than the node keeps for all of them.
    const std::size_t perClaim = fileNameBytesMax + sharing::askEntryBytes;
    const std::size_t perPeer = sharing::pendingPerSlotMax * perClaim;
    const int crowd = static_cast<int>(sharing::askedBytesBudget / perPeer) + 4;
    AnyPeer first(w, bob, "10.0.1.1", true, "First");
    first.send(claimOf(core::laneChunkBytes, "b.bin"));
    std::vector<std::unique_ptr<AnyPeer>> peers;
    std::size_t most = 0;
    for (int n = 0; n < crowd; ++n) {
        peers.push_back(std::make_unique<AnyPeer>(w, bob, "10.0.2." + std::to_string(n + 1), true));
        for (std::size_t i = 0; i < sharing::pendingPerSlotMax; ++i) {
            std::string name = std::to_string(i) + "-";
            name.resize(fileNameBytesMax, 'c');
            peers.back()->send(claimOf(1, name));
        }
        w.run();
        most = std::max(most, asks().bytes());
        ASSERT_LE(asks().bytes(), sharing::askedBytesBudget);
    }
    EXPECT_GT(most, sharing::askedBytesBudget - perPeer);
    // The ones that held the most gave way: the first peer's one claim is still there.
    EXPECT_EQ(asks().claims(bob.slotOf("First")), 1u);
    EXPECT_TRUE(continues(first));
    // A peer that holds the most already is refused, and told so.
    for (std::size_t i = 0; i < 8; ++i) peers.back()->send(claimOf(1, "more" + std::to_string(i)));
    w.run();
    EXPECT_NE(bob.transcript().find("for parts of files to continue; its next claim was ignored."),
              std::string::npos);
    // Requests that wait count in the same budget: the claims of those holding the most make
    // room for them, until the peer asking holds as much as they do.
    AnyPeer asker(w, bob, "10.0.1.2", true, "Asker");
    holdEveryNumber(asker);
    for (std::size_t i = 0; i < sharing::pendingPerSlotMax; ++i)
        asker.send("requestFile," + std::string(fileNameBytesMax, 'r'));
    w.run();
    const std::size_t waiting = asks().waiting(bob.slotOf("Asker"));
    EXPECT_GT(waiting, sharing::askedBytesBudget / (crowd + 2) / perClaim - 2);
    const Lines answers = asker.peer.take();
    EXPECT_EQ(static_cast<std::size_t>(std::count(answers.begin(), answers.end(), notFound)),
              sharing::pendingPerSlotMax - waiting);
    EXPECT_NE(bob.transcript().find("Asker (10.0.1.2) holds the most of what the node keeps for "
                                    "waiting requests; its next request was refused."),
              std::string::npos);
    EXPECT_LE(asks().bytes(), sharing::askedBytesBudget);
    asker.peer.raw.sock->close();
    for (auto& p : peers) p->peer.raw.sock->close();
    first.peer.raw.sock->close();
    w.run();
    EXPECT_EQ(asks().bytes(), 0u);
}

}  // namespace
}  // namespace qb::sharingtest
