// The lane inside TLS between nodes with keys (real keys, the simulated sockets' stand-in for
// the session): the offers, the exact switch under cut and joined reads, the pins and their
// refusals, the warnings about a pinned peer that offers less, and a plain peer that sees none
// of it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/lane.h"
#include "core/transport.h"
#include "identity/lanewatch.h"
#include "platform/openssl/opensslkeystore.h"
#include "sim/rawpeer.h"
#include "sim/simworld.h"
#include "sim/switchchat.h"

namespace qb::sim {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

bool hasLine(const SimNode& node, const std::string& piece) {
    const Lines texts = node.texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(piece) != std::string::npos; });
}

std::size_t linesWith(const SimNode& node, const std::string& piece) {
    const Lines texts = node.texts();
    return static_cast<std::size_t>(
        std::count_if(texts.begin(), texts.end(),
                      [&](const std::string& t) { return t.find(piece) != std::string::npos; }));
}

// Each node's key lives in a folder of its own under a scratch folder, removed at the end.
class SecureLane : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("qb-securelane-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(std::random_device{}()));
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    NodeKeys keysOf(const std::string& name) {
        fs::create_directories(root_ / name);
        return {&keys_, (root_ / name).string() + "/"};
    }
    SimNode& add(SimWorld& world, const std::string& name, bool laneOffer = true) {
        return world.add(name, laneOffer, keysOf(name));
    }
    std::string idOf(SimNode& node) { return node.node.aboutIdentity().substr(9); }

    fs::path root_;
    platform::openssl::OpenSslKeyStore keys_;
};

TEST_F(SecureLane, TwoNodesEncryptPinEachOtherAndShowTheSameShortCode) {
    SimWorld world;
    SimNode* ann = &add(world, "Ann");
    SimNode* bob = &add(world, "Bob");
    const std::string annId = idOf(*ann), bobId = idOf(*bob);
    world.connect(*ann, *bob);
    for (const std::string& offer : ann->tap.sent(bob->ip(), "welcome"))
        EXPECT_EQ(offer, core::laneOfferWelcomeTls);
    const auto a = ann->node.peerSecurity(1), b = bob->node.peerSecurity(1);
    ASSERT_TRUE(a.encrypted && b.encrypted);
    EXPECT_EQ(a.nodeId, bobId);
    EXPECT_EQ(b.nodeId, annId);
    EXPECT_EQ(a.shortCode, b.shortCode);
    EXPECT_EQ(a.shortCode.size(), 9u);
    EXPECT_FALSE(a.checked || b.checked);
    EXPECT_TRUE(hasLine(*ann, "The lane with Bob (10.0.0.2) is encrypted (TLS 1.3). Node ID " +
                                  bobId + ", short code " + a.shortCode + ": first contact"));
    EXPECT_TRUE(hasLine(*ann, "The welcome message of Bob:"));
    ann->say("over the session");
    bob->say("and back");
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(bob->chatFrom("Ann"), Lines{"over the session"});
    EXPECT_EQ(ann->chatFrom("Bob"), Lines{"and back"});
    EXPECT_TRUE(ann->node.markPeerChecked(1));

    // Both restart: the IDs and the pins are kept; Ann's check of Bob holds, Bob's is to come.
    ann = &world.restart(*ann);
    bob = &world.restart(*bob);
    EXPECT_EQ(idOf(*ann), annId);
    EXPECT_EQ(idOf(*bob), bobId);
    world.connect(*ann, *bob);
    EXPECT_TRUE(ann->node.peerSecurity(1).checked);
    EXPECT_EQ(ann->node.peerSecurity(1).shortCode, a.shortCode);
    EXPECT_TRUE(hasLine(*ann, bobId + ", short code " + a.shortCode +
                                  ": the key pinned for it, "
                                  "checked."));
    EXPECT_TRUE(hasLine(*bob, annId + ", short code " + a.shortCode +
                                  ": the key pinned for it, "
                                  "not checked yet."));
}

// However TCP cuts or joins the bytes (the last plain ones and the first of the session in one
// read, or apart), each side reads its plain bytes exactly to their end: every chat line, said
// during the switch from both sides, arrives whole and alone.
TEST_F(SecureLane, TheSwitchIsExactUnderCutAndJoinedReads) {
    struct Case {
        const char* name;
        double cut, join, stall;
    };
    const Case cases[] = {{"every write cut up", 1.0, 0.0, 0.0},
                          {"every piece joined", 0.0, 1.0, 0.0},
                          {"cut, joined and stalled", 0.5, 0.5, 0.2}};
    for (const Case& c : cases) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            Faults faults;
            faults.latencyMs = 3;
            faults.jitterMs = 4;
            faults.cutProbability = c.cut;
            faults.joinProbability = c.join;
            faults.joinWindowMs = 50;
            faults.stallProbability = c.stall;
            SimWorld world(faults, seedFromEnv() + static_cast<std::uint32_t>(round));
            SimNode& ann = add(world, "Ann");
            SimNode& bob = add(world, "Bob");
            const SwitchChat said = chatThroughSwitch(world, ann, bob);
            EXPECT_TRUE(ann.node.peerSecurity(1).encrypted && bob.node.peerSecurity(1).encrypted);
            EXPECT_EQ(chatShown(bob, "Ann"), said.fromAnn);
            EXPECT_EQ(chatShown(ann, "Bob"), said.fromBob);
        }
    }
}

// Bob's key is replaced (its file gone, a new one made): Ann, who pinned Bob's first key for
// his address, refuses the new one before anything of hers goes to it, and says what to do.
// Forgetting the old key on purpose lets the new one be met as a first contact.
TEST_F(SecureLane, AChangedKeyIsRefusedUntilTheOldOneIsForgotten) {
    SimWorld world;
    SimNode& ann = add(world, "Ann");
    SimNode* bob = &add(world, "Bob");
    const std::string oldId = idOf(*bob);
    world.connect(ann, *bob);
    ASSERT_TRUE(ann.node.peerSecurity(1).encrypted);
    fs::remove(root_ / "Bob" / "node.key");
    bob = &world.restart(*bob);
    world.run(SimWorld::handshakeMs);
    const std::string newId = idOf(*bob);
    ASSERT_NE(newId, oldId);

    world.connect(ann, *bob);
    EXPECT_TRUE(hasLine(ann,
                        "Quinbarrow refused the connection with Bob (10.0.0.2): the node "
                        "met there before, node ID " +
                            oldId + ", now presents another key (node ID " + newId + ")."));
    EXPECT_TRUE(hasLine(ann, "forget the old key on purpose"));
    EXPECT_FALSE(hasLine(*bob, "The welcome message of Ann:"));
    EXPECT_TRUE(bob->chatFrom("Ann").empty());
    EXPECT_EQ(ann.state().slotState(1), platform::kStateClosed);

    ASSERT_TRUE(ann.node.forgetPeerKey(oldId));
    world.connect(ann, *bob);
    const auto met = ann.node.peerSecurity(1);
    ASSERT_TRUE(met.encrypted);
    EXPECT_EQ(met.nodeId, newId);
    EXPECT_TRUE(hasLine(ann, newId + ", short code " + met.shortCode + ": first contact"));
    ann.say("hello again");
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(bob->chatFrom("Ann"), Lines{"hello again"});
}

// Bob was met in TLS at his address; then a program there offers less. Ann warns in plain words
// and goes on as that program allows: the plain wire stays possible.
TEST_F(SecureLane, APinnedPeerThatOffersLessIsWarnedAbout) {
    struct Case {
        const char* name;
        bool laneOffer, tls;
        std::string offers;
    };
    const Case cases[] = {{"plain wire only", false, true, "no lane, only the plain wire"},
                          {"no TLS there", true, false, "only the unencrypted lane"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimWorld world;
        SimNode& ann = add(world, std::string("Ann") + c.name);
        SimNode* bob = &add(world, std::string("Bob") + c.name);
        world.connect(ann, *bob);
        ASSERT_TRUE(ann.node.peerSecurity(1).encrypted);
        world.network.setTlsAvailable(bob->ip(), c.tls);
        bob = &world.restart(*bob, c.laneOffer);
        world.run(SimWorld::handshakeMs);
        world.connect(ann, *bob);
        EXPECT_TRUE(hasLine(ann, "now offers " + c.offers + ". What you exchange with it"));
        EXPECT_TRUE(ann.lastLineRed() || hasLine(ann, "Warning: the node met at this address"));
        EXPECT_FALSE(ann.node.peerSecurity(1).encrypted);
        ann.say("in the clear");
        world.run(SimWorld::handshakeMs);
        EXPECT_EQ(bob->chatFrom(ann.name()), Lines{"in the clear"});
        if (!c.tls) {
            // Where TLS cannot work the node says so once, and so does its About window.
            EXPECT_EQ(linesWith(*bob, identity::LaneWatch::noTlsLine()), 1u);
            EXPECT_NE(bob->node.aboutIdentity().find(identity::LaneWatch::noTlsLine()),
                      std::string::npos);
            EXPECT_EQ(bob->tap.last(ann.ip(), "welcome"), core::laneOfferWelcome);
        }
    }
}

// Ann chats with Cy while a new peer connects to her: what she says before that peer's first
// welcome has shown what it offers waits. A node with a key gets all of it inside the session
// and none of it in plain; a peer on the plain wire gets all of it in plain, in order, after
// its welcome.
TEST_F(SecureLane, ChatWhileAPeerConnectsWaitsForItsOffer) {
    for (const bool plainPeer : {false, true}) {
        SCOPED_TRACE(plainPeer ? "a plain peer connects" : "a node with a key connects");
        SimWorld world;
        SimNode& ann = add(world, "Ann");
        SimNode& cy = add(world, "Cy");
        world.connect(cy, ann);
        SimNode* bob = plainPeer ? nullptr : &add(world, "Bob");
        RawPeer raw(world.network, "10.0.0.9");
        if (bob)
            bob->node.cmdConnect_Click(ann.ip());
        else
            raw.connect(ann.ip());
        Lines toNewcomer;
        for (int i = 0; i < 60; ++i) {
            world.run(25);
            if (i == 30 && !bob) raw.send("myInfo,Pat," + raw.ip() + ",yes,0,null");
            if (i == 32 && !bob) raw.send("welcome,null");
            const std::string line = "line " + std::to_string(i);
            const bool there = ann.state().slotState(2) != platform::kStateClosed;
            ann.say(line);
            if (there) toNewcomer.push_back(line);
        }
        // The plain wire leaves a pause behind each chat line.
        world.run(20'000);
        ASSERT_FALSE(toNewcomer.empty());
        if (bob) {
            EXPECT_TRUE(bob->node.peerSecurity(1).encrypted);
            EXPECT_EQ(chatShown(*bob, "Ann"), toNewcomer);
            // Every plain write to Bob came before Ann's second offer, and none was chat.
            int offers = 0;
            for (const auto& w : ann.tap.writes()) {
                if (w.to != bob->ip() || offers >= 2) continue;
                if (w.bytes == core::laneOfferWelcomeTls) ++offers;
                EXPECT_FALSE(w.bytes.starts_with("print,")) << w.bytes;
            }
            EXPECT_EQ(offers, 2);
        } else {
            std::string expected;
            for (const auto& l : toNewcomer) expected += "print," + l;
            // After the offer: every line in order, and the answer to its welcome among them.
            const std::string offer(core::laneOfferWelcomeTls);
            std::string after = raw.received();
            const std::size_t at = after.find(offer);
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(after.find("print,"), at + offer.size());
            after = after.substr(at + offer.size());
            const std::string answer = "printWelcome," + ann.welcomeText();
            ASSERT_NE(after.find(answer), std::string::npos);
            after.erase(after.find(answer), answer.size());
            EXPECT_EQ(after, expected);
        }
    }
}

// A node with a key and one that offers only the clear lane (an older Quinbarrow, or one
// without a key): whichever connects, neither waits for a switch the other will not make. They
// stay on the plain wire, each shows the other's welcome once, and chat crosses both ways.
TEST_F(SecureLane, ANodeOfferingTheClearLaneOnlyAndOneWithAKeyStayOnThePlainWire) {
    for (const bool keyedConnects : {true, false}) {
        SCOPED_TRACE(keyedConnects ? "the node with a key connects" : "the other connects");
        SimWorld world;
        SimNode& ann = add(world, "Ann");
        SimNode& old = world.add("Old");
        if (keyedConnects)
            world.connect(ann, old);
        else
            world.connect(old, ann);
        EXPECT_FALSE(ann.node.transport().laneOut(1) || old.node.transport().laneOut(1));
        EXPECT_EQ(linesWith(ann, "The welcome message of Old:"), 1u);
        EXPECT_EQ(linesWith(old, "The welcome message of Ann:"), 1u);
        EXPECT_TRUE(hasLine(ann, "it offers the lane only unencrypted"));
        ann.say("to the old one");
        old.say("and back");
        world.run(SimWorld::handshakeMs);
        EXPECT_EQ(old.chatFrom("Ann"), Lines{"to the old one"});
        EXPECT_EQ(ann.chatFrom("Old"), Lines{"and back"});
    }
}

// A peer that speaks only the plain wire, at a node that offers the lane in TLS: it reads what
// it always read apart from the welcome's field, and one whose welcome is the offer's text gets
// the second offer and nothing after it: no frame, no byte of a session. One that offers the
// clear lane stays on the plain wire with it.
TEST_F(SecureLane, APlainPeerSeesNoFrameAndNoSession) {
    struct Case {
        std::string welcome;
        std::string received;
    };
    const std::string intro = "myInfo,Ann,10.0.0.1,yes,0,null";
    const Case cases[] = {
        {"welcome,null",
         intro + "welcome,qblane2printWelcome,Welcome to Ann's node.print,hello, Pat"},
        {"welcome,qblane2", intro + "welcome,qblane2welcome,qblane2"},
        // The clear lane's offer is not this node's: a welcome like any, as a node of before
        // (which knows only that offer) reads this node's.
        {"welcome,qblane1",
         intro + "welcome,qblane2printWelcome,Welcome to Ann's node.print,hello, Pat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.welcome);
        SimWorld world;
        SimNode& ann = add(world, "Ann");
        RawPeer peer(world.network, "10.0.0.9");
        peer.connect(ann.ip());
        world.run(SimWorld::handshakeMs);
        peer.send("myInfo,Pat," + peer.ip() + ",yes,0,null");
        world.run(500);
        peer.send(c.welcome);
        world.run(500);
        peer.send("printWelcome,Hi from Pat");
        world.run(500);
        ann.say("hello, Pat");
        peer.send("print,hello, Ann");
        world.run(SimWorld::handshakeMs);
        EXPECT_EQ(peer.received(), c.received);
        EXPECT_EQ(ann.chatFrom("Pat"), Lines{"hello, Ann"});
    }
}

}  // namespace
}  // namespace qb::sim
