// The lane between two nodes that both offer it, and the plain wire for every peer that does
// not: what a plain peer reads, the switch under cuts, joins and stalls, and frames that break
// the lane's rules.

#include "core/lane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/transport.h"
#include "sim/rawpeer.h"
#include "sim/simworld.h"
#include "sim/switchchat.h"

namespace qb::sim {
namespace {

using Lines = std::vector<std::string>;

// A peer played by hand connects to node, introduces itself as Pat and answers the node's
// introduction with welcome.
void introduce(SimWorld& world, SimNode& node, RawPeer& peer, const std::string& welcome) {
    peer.connect(node.ip());
    world.run(SimWorld::handshakeMs);
    peer.send("myInfo,Pat," + peer.ip() + ",yes,0,null");
    world.run(500);
    peer.send(welcome);
    world.run(500);
}

// A peer that speaks only the plain wire: it introduces itself, answers the welcome (with
// welcome) and chats. Gives every byte the node sent it.
std::string plainSession(bool laneOffer, const std::string& welcome = "welcome,null") {
    SimWorld world;
    SimNode& ann = world.add("Ann", laneOffer);
    RawPeer peer(world.network, "10.0.0.9");
    introduce(world, ann, peer, welcome);
    peer.send("printWelcome,Hi from Pat");
    world.run(500);
    ann.say("hello, Pat");
    peer.send("print,hello, Ann");
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(ann.chatFrom("Pat"), Lines{"hello, Ann"});
    return peer.received();
}

TEST(Lane, APlainPeerReadsWhatItAlwaysReadApartFromTheWelcomeField) {
    const std::string offered = plainSession(true);
    std::string plain = plainSession(false);
    EXPECT_EQ(plain,
              "myInfo,Ann,10.0.0.1,yes,0,nullwelcome,nullprintWelcome,Welcome to Ann's "
              "node.print,hello, Pat");
    plain.replace(plain.find("welcome,null"), 12, "welcome,qblane1");
    EXPECT_EQ(offered, plain);
}

TEST(Lane, TwoNodesSwitchAndAPlainOnlyNodeKeepsThePlainWire) {
    struct Case {
        bool annOffers, bobOffers, lane;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                         Case{false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.annOffers) + std::to_string(c.bobOffers));
        SimWorld world;
        SimNode& ann = world.add("Ann", c.annOffers);
        SimNode& bob = world.add("Bob", c.bobOffers);
        world.connect(ann, bob);
        EXPECT_EQ(ann.node.transport().laneOut(1), c.lane);
        EXPECT_EQ(ann.node.transport().laneIn(1), c.lane);
        EXPECT_EQ(bob.node.transport().laneOut(1), c.lane);
        EXPECT_EQ(bob.node.transport().laneIn(1), c.lane);
        // The handlers see the same messages whichever lane carries them.
        EXPECT_EQ(ann.texts(), (Lines{"Connecting to IP 10.0.0.2.", "Bob is Connected",
                                      "The welcome message of Bob:", "Welcome to Bob's node."}));
        ann.say("one, two");
        ann.say("three");
        world.run(SimWorld::handshakeMs);
        EXPECT_EQ(bob.chatFrom("Ann"), (Lines{"one, two", "three"}));
        // The offer goes once more as the last unframed message, only to a node that offered.
        EXPECT_EQ(ann.tap.sent(bob.ip(), "welcome").size(), c.lane ? 2u : 1u);
    }
}

// Whatever the network does to the bytes, every chat line arrives whole and alone, sent right
// during the handshake, from both sides at once.
TEST(Lane, TheSwitchHoldsUnderCutsJoinsAndStalls) {
    Faults faults;
    faults.latencyMs = 3;
    faults.jitterMs = 4;
    faults.cutProbability = 0.5;
    faults.joinProbability = 0.5;
    faults.stallProbability = 0.2;
    for (int round = 0; round < 20; ++round) {
        SimWorld world(faults, seedFromEnv() + static_cast<std::uint32_t>(round));
        SimNode& ann = world.add("Ann");
        SimNode& bob = world.add("Bob");
        const SwitchChat said = chatThroughSwitch(world, ann, bob);
        EXPECT_TRUE(ann.node.transport().laneIn(1) && bob.node.transport().laneIn(1));
        EXPECT_EQ(chatShown(bob, "Ann"), said.fromAnn);
        EXPECT_EQ(chatShown(ann, "Bob"), said.fromBob);
    }
}

// The peer offers before it introduces itself (it read Ann's introduction first): Ann offers at
// once, and her second offer right behind it, so her answer to that welcome waits and goes
// framed, in UTF-8, once the peer's second offer has come; the peer's introduction gets no
// second welcome.
TEST(Lane, AnOfferBeforeTheIntroductionIsAnsweredWithTheOfferAndTheFrames) {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    const std::string welcome = "Καλώς ήρθες";
    ann.state().welcomeMessage = welcome;
    RawPeer peer(world.network, "10.0.0.9");
    peer.connect(ann.ip());
    world.run(SimWorld::handshakeMs);
    const std::string intro = "myInfo,Ann,10.0.0.1,yes,0,null";
    ASSERT_EQ(peer.received(), intro);
    peer.send("welcome,qblane1");
    world.run(500);
    const std::string offers = intro + "welcome,qblane1welcome,qblane1";
    EXPECT_EQ(peer.received(), offers);
    peer.send("myInfo,Pat," + peer.ip() + ",yes,0,null");
    world.run(500);
    EXPECT_EQ(peer.received(), offers);
    EXPECT_EQ(ann.texts().back(), "Pat is Connected");
    EXPECT_FALSE(ann.node.transport().framing(1));
    peer.send("welcome,qblane1");
    world.run(500);
    EXPECT_EQ(peer.received(), offers + core::laneFrame("printWelcome," + welcome));
    EXPECT_TRUE(ann.node.transport().framing(1));
    EXPECT_TRUE(ann.node.transport().laneIn(1));
    peer.send(core::laneFrame("print,γεια"));
    world.run(500);
    EXPECT_EQ(ann.chatFrom("Pat"), Lines{"γεια"});
}

// A plain peer whose welcome field happens to be the offer's text: it never sends the offer a
// second time, so it never gets a frame, however long it stays and whatever it is told.
TEST(Lane, APlainPeerWhoseWelcomeIsTheOffersTextGetsNoFrame) {
    EXPECT_EQ(plainSession(true, "welcome,qblane1"),
              "myInfo,Ann,10.0.0.1,yes,0,nullwelcome,qblane1welcome,qblane1");
}

// A peer that plays the lane by hand up to its switch, then sends a frame of its own.
TEST(Lane, AFrameThatBreaksTheRulesClosesTheConnection) {
    struct Case {
        std::string frame;
        std::string says;
    };
    const Case cases[] = {
        {std::string(4, '\0'), "an empty frame"},
        {core::laneFrame(std::string(core::laneFrameBytesMax + 1, 'x')).substr(0, 8),
         "a frame of 4194305 bytes, more than the 4194304 allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        SimWorld world;
        SimNode& ann = world.add("Ann");
        RawPeer peer(world.network, "10.0.0.9");
        introduce(world, ann, peer, "welcome,qblane1");
        ASSERT_NE(peer.received().find("welcome,qblane1welcome,qblane1"), std::string::npos);
        peer.send("welcome,qblane1");
        peer.send(core::laneFrame("print,framed"));
        world.run(500);
        // Ann's answer to the welcome travels in a frame.
        EXPECT_NE(peer.received().find(core::laneFrame("printWelcome,Welcome to Ann's node.")),
                  std::string::npos);
        EXPECT_EQ(ann.chatFrom("Pat"), Lines{"framed"});
        peer.send(c.frame);
        world.run(500);
        EXPECT_EQ(ann.texts().at(ann.texts().size() - 2),
                  "The connection with 10.0.0.9 sent " + c.says + " on the lane; closing it.");
        EXPECT_EQ(ann.lastLine(), "Pat Disconnected.");
        EXPECT_EQ(ann.counter(), "Connections open: 0");
    }
}

// Many peers on the lane, each holding nearly a whole frame of the greatest length that never
// ends: together far more than the node's budget of unfinished messages. A frame cannot be
// skipped, so those holding the most are closed; a well-behaved node is still served.
TEST(Lane, UnfinishedFramesOfAllSlotsStayWithinTheNodesBudget) {
    constexpr int count = 20;
    SimWorld world;
    SimNode& ann = world.add("Ann");
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int n = 1; n <= count; ++n) {
        peers.push_back(std::make_unique<RawPeer>(world.network, "10.0.4." + std::to_string(n)));
        introduce(world, ann, *peers.back(), "welcome,qblane1");
        peers.back()->send("welcome,qblane1");
    }
    world.run(500);
    ASSERT_EQ(ann.counter(), "Connections open: " + std::to_string(count));
    const core::Transport& transport = ann.node.transport();
    const std::string header =
        core::laneFrame(std::string(core::laneFrameBytesMax, 'x')).substr(0, core::laneHeaderBytes);
    for (auto& p : peers) p->send(header);
    const std::string piece(64 * 1024, 'x');
    std::size_t most = 0;
    for (std::size_t held = piece.size(); held < core::laneFrameBytesMax; held += piece.size()) {
        for (auto& p : peers) p->send(piece);
        world.run(5);
        most = std::max(most, transport.bufferedBytesTotal());
        ASSERT_LE(most, core::assemblyBytesBudget);
    }
    EXPECT_GT(most, core::assemblyBytesBudget - core::laneFrameBytesMax);
    int closed = 0;
    for (const std::string& line : ann.texts()) {
        if (line.starts_with("The connection with 10.0.4.") &&
            line.find(" sent an unfinished frame of ") != std::string::npos &&
            line.ends_with(" bytes while the node held too much of unfinished messages on the "
                           "lane; closing it."))
            ++closed;
    }
    EXPECT_GE(closed,
              count - static_cast<int>(core::assemblyBytesBudget / core::laneFrameBytesMax));
    EXPECT_EQ(ann.counter(), "Connections open: " + std::to_string(count - closed));
    SimNode& bob = world.add("Bob");
    world.connect(ann, bob);
    ASSERT_TRUE(bob.node.transport().laneIn(1));
    bob.say("still there");
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(ann.chatFrom("Bob"), Lines{"still there"});
    // Nothing held once they have gone.
    for (auto& p : peers) p->close();
    world.run(500);
    EXPECT_EQ(transport.bufferedBytesTotal(), 0u);
}

}  // namespace
}  // namespace qb::sim
