// What a node makes of the byte stream: malformed messages from a program that is not a
// node, a stream that never ends its message, and chat through a network that cuts and joins
// the stream anywhere.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/framing.h"
#include "sim/platform/simrandom.h"
#include "sim/rawpeer.h"
#include "sim/simworld.h"

namespace qb::sim {
namespace {

using Lines = std::vector<std::string>;
using platform::BoxOrigin;

// Longer than the quiet time that ends a message whose end nothing else proves.
constexpr int quietMs = 200;

// Bob is connected to Ann and to Eve, a program that writes whatever the test says.
class BadPeer : public ::testing::Test {
protected:
    void SetUp() override {
        world.connect(ann, bob);
        eve.connect(bob.ip());
        world.run(SimWorld::handshakeMs);
        eve.send("myInfo,Eve,10.0.0.9,no,0,null");
        world.run(SimWorld::handshakeMs);
        ASSERT_EQ(bob.tree(), "Ann Eve");
        bob.view.clear();
    }
    // Eve writes one message, then stays quiet.
    // Long enough for what its grammar shows unfinished, too.
    void send(const std::string& bytes) {
        eve.send(bytes);
        world.run(core::unfinishedWaitMs + quietMs);
    }

    SimWorld world;
    SimNode& ann = world.add("Ann");
    SimNode& bob = world.add("Bob");
    RawPeer eve{world.network, "10.0.0.9"};
};

TEST_F(BadPeer, MalformedMessagesAreReportedOrIgnored) {
    struct Case {
        std::string message;
        Lines boxes;       // shown, each caused by the network
        std::string line;  // the transcript line added, "" for none
    };
    const Case cases[] = {
        {"hello", {"cutString error #1", "hello"}, ""},
        {"print", {"cutString error #1", "print"}, ""},
        {"Print,capital", {}, ""},
        {",x", {}, ""},
        {"nonsense,1,2,3", {}, ""},
        {"print,", {}, "Eve: "},
        {"print,a,b,,c", {}, "Eve: a,b,,c"},
        {"welcome,anything", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        bob.view.clear();
        const std::size_t before = bob.lines().size();
        send(c.message);
        EXPECT_EQ(bob.boxes(), c.boxes);
        for (const SimView::Box& b : bob.view.boxes()) EXPECT_EQ(b.origin, BoxOrigin::Network);
        const Lines all = bob.texts();
        const Lines added(all.begin() + static_cast<long>(before), all.end());
        EXPECT_EQ(added, c.line.empty() ? Lines{} : Lines{c.line});
    }
    // "welcome" with any field is answered like "welcome,null".
    EXPECT_EQ(bob.tap.sent(eve.ip(), "printWelcome"), Lines{"printWelcome," + bob.welcomeText()});
    EXPECT_EQ(bob.tree(), "Ann Eve");
    ann.say("still here");
    world.run(quietMs);
    EXPECT_EQ(bob.lastLine(), "Ann: still here");
}

TEST_F(BadPeer, AMessageThatNeverEndsIsDroppedAndTheNodeGoesOn) {
    // Eve writes a chat line far longer than one slot may hold, with no quiet in between.
    const std::string piece(64 * 1024, 'x');
    const std::size_t pieces = 2 * core::assemblyBytesMax / piece.size();
    eve.send("print,");
    for (std::size_t i = 0; i < pieces; ++i) {
        eve.send(piece);
        world.run(2);
        if (i == pieces / 2) ann.say("during the flood");
    }
    world.run(quietMs);
    eve.send("print,after the flood");
    world.run(quietMs);

    EXPECT_EQ(bob.chatFrom("Ann"), Lines{"during the flood"});
    EXPECT_EQ(bob.chatFrom("Eve"), Lines{"after the flood"});
    for (const SimNode::Line& l : bob.lines()) EXPECT_LT(l.text.size(), 100u);
    EXPECT_TRUE(bob.boxes().empty());
    EXPECT_EQ(bob.tree(), "Ann Eve");
    EXPECT_EQ(bob.counter(), "Connections open: 2");
}

// A chat line with the characters that matter on this wire, numbered so that each is unique.
std::string chatLine(SimRandom& random, const std::string& who, int n) {
    static const char* const bits[] = {
        ",", ",,",      "\r\n", "print,",           "null",        ",null", " 0",
        "7", "myInfo,", "a b",  "\xc3\xa9\xc3\xbf", "welcome,null"};
    std::string line = who + " #" + std::to_string(n) + ":";
    const int parts = random.between(0, 6);
    for (int i = 0; i < parts; ++i) line += bits[random.below(std::size(bits))];
    return line;
}

TEST(CutStream, EveryChatLineArrivesOnceWholeAndInOrder) {
    Faults faults;
    faults.latencyMs = 1;
    faults.jitterMs = 40;
    faults.cutProbability = 0.9;
    faults.pieceSpreadMs = 3;
    faults.joinProbability = 0.9;
    faults.joinWindowMs = 10;
    SimWorld world(faults);
    SimNode& ann = world.add("Ann");
    SimNode& bob = world.add("Bob");
    SimNode& cy = world.add("Cy");
    world.connect(ann, bob);
    world.connect(ann, cy);
    world.connect(bob, cy);
    EXPECT_EQ(ann.tree(), "Bob[Cy] Cy[Bob]");
    EXPECT_EQ(bob.tree(), "Ann[Cy] Cy[Ann]");
    EXPECT_EQ(cy.tree(), "Ann[Bob] Bob[Ann]");
    for (SimNode* n : {&ann, &bob, &cy}) {
        EXPECT_TRUE(n->boxes().empty()) << n->name();
        EXPECT_EQ(n->counter(), "Connections open: 2") << n->name();
    }

    // 500 lines from the three of them, at random moments, often faster than they can go out.
    SimRandom random(world.seed() + 1);
    SimNode* const nodes[] = {&ann, &bob, &cy};
    std::vector<Lines> said(3);
    std::int64_t atMs = world.scheduler.nowMs();
    for (int n = 0; n < 500; ++n) {
        const std::uint32_t who = random.below(3);
        const std::string line = chatLine(random, nodes[who]->name(), n);
        said[who].push_back(line);
        atMs += random.between(0, 60);
        world.scheduler.at(atMs, [node = nodes[who], line] { node->say(line); });
    }
    ASSERT_TRUE(world.scheduler.runUntilIdle(600'000));

    // The transcript shows the lines as they were typed.
    for (std::size_t from = 0; from < 3; ++from) {
        const Lines& shown = said[from];
        for (std::size_t to = 0; to < 3; ++to) {
            if (from == to) continue;
            SCOPED_TRACE(nodes[from]->name() + " to " + nodes[to]->name());
            EXPECT_EQ(nodes[to]->chatFrom(nodes[from]->name()), shown);
        }
        EXPECT_EQ(nodes[from]->chatFrom("Me"), shown);
    }
    for (SimNode* n : {&ann, &bob, &cy}) EXPECT_TRUE(n->boxes().empty()) << n->name();
}

}  // namespace
}  // namespace qb::sim
