// Names, contact lists and joining a peer's peer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lane.h"
#include "core/transport.h"
#include "sim/rawpeer.h"
#include "sim/simworld.h"

namespace qb::sim {
namespace {

using Lines = std::vector<std::string>;

TEST(NameRule, ACommaCutsTheNameAndTheCutNameIsTheOneSent) {
    struct Case {
        std::string typed;
        std::string kept;
    };
    const Case cases[] = {
        {"Red,Fox", "Red"}, {",Fox", ""}, {"a,b,c", "a"}, {"Red,", "Red"}, {"Fox", "Fox"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SimWorld world;
        SimNode& ann = world.add("Ann");
        SimNode& bob = world.add("Bob");
        ann.form().txtName = c.typed;
        EXPECT_EQ(ann.form().txtName.get(), c.kept);
        const bool comma = c.typed.find(',') != std::string::npos;
        EXPECT_EQ(ann.boxes(), comma ? Lines{"Your name can not include a comma."} : Lines{});
        world.connect(ann, bob);
        EXPECT_EQ(ann.tap.sent(bob.ip(), "myInfo"),
                  Lines{"myInfo," + c.kept + ",10.0.0.1,yes,0,null"});
        EXPECT_EQ(bob.texts().at(1), c.kept + " is Connected");
    }
}

// Ann is connected to Bob, Cy and Dee, on slots 1, 2 and 3.
class Star : public ::testing::Test {
protected:
    void SetUp() override {
        for (SimNode* n : {&bob, &cy, &dee}) world.connect(ann, *n);
        ASSERT_EQ(ann.tree(), "Bob Cy Dee");
    }
    SimWorld world;
    SimNode& ann = world.add("Ann");
    SimNode& bob = world.add("Bob");
    SimNode& cy = world.add("Cy");
    SimNode& dee = world.add("Dee");
};

TEST_F(Star, AClosedSlotIsLeftOutOfEveryList) {
    cy.node.mnuExit_Click();
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(ann.tap.last(bob.ip(), "listOfContacts"), "listOfContacts,1,Dee,10.0.0.4,yes,null");
    EXPECT_EQ(ann.tap.last(dee.ip(), "listOfContacts"), "listOfContacts,1,Bob,10.0.0.2,yes,null");
    EXPECT_EQ(bob.tree(), "Ann[Dee]");
    EXPECT_EQ(dee.tree(), "Ann[Bob]");

    // A peer that asks gets the same list.
    RawPeer eve(world.network, "10.0.0.9");
    eve.connect(ann.ip());
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(eve.received(), "myInfo,Ann,10.0.0.1,yes,2,Bob,10.0.0.2,yes,Dee,10.0.0.4,yes,null");
    eve.send("requestContacts,null");
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(ann.tap.sent(eve.ip(), "listOfContacts"),
              Lines{"listOfContacts,2,Bob,10.0.0.2,yes,Dee,10.0.0.4,yes,null"});
}

TEST_F(Star, ContactsOfAPeerAreReplacedByEachNewList) {
    // Bob's children on Cy follow Ann's peers as they come and go.
    EXPECT_EQ(cy.tree(), "Ann[Bob,Dee]");
    dee.node.mnuExit_Click();
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(cy.tree(), "Ann[Bob]");
    bob.node.mnuExit_Click();
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(cy.tree(), "Ann");
    EXPECT_TRUE(cy.state().lstNodes_nodes.at(1).empty());
}

TEST_F(Star, JoinConnectsToTheSelectedSubNode) {
    // Bob sees Cy and Dee under Ann and joins Cy directly.
    ASSERT_EQ(bob.tree(), "Ann[Cy,Dee]");
    ASSERT_TRUE(bob.select("Cy", "Ann"));
    bob.node.JoinNode_Click();
    ASSERT_EQ(bob.view.oldestQuestion(), "Connect to Cy?");
    bob.view.answer(true);
    EXPECT_EQ(bob.lastLine(), "Connecting to IP 10.0.0.3.");
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(bob.tree(), "Ann[Cy,Dee] Cy[Ann]");
    EXPECT_EQ(bob.counter(), "Connections open: 2");

    // Joining it again is refused like any connect to an address in use.
    ASSERT_TRUE(bob.select("Cy", "Ann"));
    bob.node.JoinNode_Click();
    bob.view.answer(true);
    EXPECT_EQ(bob.boxes(), Lines{"You are already connected to this node."});
    EXPECT_EQ(bob.state().slotCount, 2);
}

TEST_F(Star, JoinWithoutASubNodeDoesNothing) {
    struct Case {
        const char* what;
        std::string select;
        std::string under;
        bool answer;  // for the question, when one is asked
        Lines boxes;
        Lines questions;
    };
    const Lines mustChoose{"You must choose a subnode to connect to."};
    const Case cases[] = {
        {"nothing selected", "", "", true, mustChoose, {}},
        {"a top-level entry", "Ann", "", true, mustChoose, {}},
        {"a sub-node, answered No", "Dee", "Ann", false, {}, {"Connect to Dee?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bob.view.clear();
        if (c.select.empty()) {
            bob.form().tvwConnects.select("");
        } else {
            ASSERT_TRUE(bob.select(c.select, c.under));
        }
        const Lines before = bob.texts();
        bob.node.JoinNode_Click();
        if (bob.view.pendingQuestions() > 0) bob.view.answer(c.answer);
        world.run(SimWorld::handshakeMs);
        EXPECT_EQ(bob.boxes(), c.boxes);
        EXPECT_EQ(bob.view.questions(), c.questions);
        EXPECT_EQ(bob.texts(), before);
        EXPECT_EQ(bob.state().slotCount, 1);
    }
}

// Bob is connected to Ann and to Eve, whose every message the test writes.
class ScriptedContacts : public ::testing::Test {
protected:
    void SetUp() override {
        world.connect(ann, bob);
        eve.connect(bob.ip());
        world.run(SimWorld::handshakeMs);
    }
    void send(const std::string& bytes) {
        eve.send(bytes);
        world.run(SimWorld::handshakeMs);
    }
    // Text and image of every entry under Eve.
    Lines children() {
        Lines out;
        const core::Tree& t = bob.form().tvwConnects;
        for (const core::TreeEntry* e : t.children("Eve" + eve.ip())) {
            out.push_back(e->text + ":" + e->image);
        }
        return out;
    }

    SimWorld world;
    SimNode& ann = world.add("Ann");
    SimNode& bob = world.add("Bob");
    RawPeer eve{world.network, "10.0.0.9"};
};

TEST_F(ScriptedContacts, TheAddressKeptIsTheOneTheSocketReports) {
    send("myInfo,Eve,192.168.1.20,yes,0,null");
    EXPECT_EQ(bob.state().lstNodes.at(4), "Eve");
    EXPECT_EQ(bob.state().lstNodes.at(5), "10.0.0.9");
    EXPECT_TRUE(bob.form().tvwConnects.contains("Eve10.0.0.9"));
    send("printWelcome,hi");
    EXPECT_EQ(bob.tap.sent(ann.ip(), "listOfContacts"),
              Lines{"listOfContacts,1,Eve,10.0.0.9,yes,null"});
    EXPECT_EQ(ann.tree(), "Bob[Eve]");
}

TEST_F(ScriptedContacts, OnlyTheExactFlagNoShowsAClosedFolder) {
    send("myInfo,Eve,10.0.0.9,yes,3,Fay,10.0.0.21,no,Gus,10.0.0.22,No,Hal,10.0.0.23,,null");
    EXPECT_EQ(children(), (Lines{"Fay:fileClosed", "Gus:fileOpen", "Hal:fileOpen"}));
    EXPECT_EQ(bob.state().lstNodes_nodes.at(2),
              (Lines{"Fay", "10.0.0.21", "no", "Gus", "10.0.0.22", "No", "Hal", "10.0.0.23", ""}));
}

TEST_F(ScriptedContacts, EachListReplacesTheChildren) {
    struct Case {
        std::string message;
        Lines children;
    };
    const Case cases[] = {
        {"myInfo,Eve,10.0.0.9,yes,0", {}},
        {"listOfContacts,2,Fay,10.0.0.21,yes,Gus,10.0.0.22,yes,null",
         {"Fay:fileOpen", "Gus:fileOpen"}},
        {"listOfContacts,1,Gus,10.0.0.22,no,null", {"Gus:fileClosed"}},
        // More triples than the count: the surplus is ignored.
        {"listOfContacts,1,Fay,10.0.0.21,yes,Gus,10.0.0.22,yes,null", {"Fay:fileOpen"}},
        {"listOfContacts,0,null", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        send(c.message);
        EXPECT_EQ(children(), c.children);
        EXPECT_EQ(bob.state().lstNodes_nodes.at(2).size(), 3 * c.children.size());
    }
    EXPECT_EQ(bob.tree(), "Ann Eve");
    EXPECT_TRUE(bob.boxes().empty());
}

TEST_F(ScriptedContacts, ContactsBeforeTheIntroductionAreNotShown) {
    // Eve's other peers may speak of her before she speaks for herself.
    send("listOfContacts,1,Fay,10.0.0.21,yes,null");
    EXPECT_EQ(bob.tree(), "Ann");
    EXPECT_TRUE(bob.state().lstNodes_nodes.at(2).empty());
    send("myInfo,Eve,10.0.0.9,yes,1,Fay,10.0.0.21,yes,null");
    EXPECT_EQ(bob.tree(), "Ann Eve[Fay]");
    eve.close();
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(bob.tree(), "Ann");
}

// Eve offers the lane before she introduces herself (she read Bob's introduction first): Bob's
// offer at once is his welcome, so her answer to it can come ahead of her introduction. Ann
// hears of Eve once Eve has a name, in whichever order the two come.
TEST_F(ScriptedContacts, APeerWelcomedBeforeItsIntroductionIsToldToTheOthers) {
    const std::string intro = core::laneFrame("myInfo,Eve,10.0.0.9,yes,0,null");
    const std::string answer = core::laneFrame("printWelcome,hi");
    for (const bool answerFirst : {true, false}) {
        SCOPED_TRACE(answerFirst ? "answer first" : "introduction first");
        send("welcome,qblane1");
        // Bob frames only once Eve's second offer has shown she speaks the lane.
        ASSERT_FALSE(bob.node.transport().framing(2));
        send("welcome,qblane1" + (answerFirst ? answer + intro : intro + answer));
        ASSERT_TRUE(bob.node.transport().framing(2));
        EXPECT_EQ(ann.tree(), "Bob[Eve]");
        EXPECT_EQ(bob.tree(), "Ann Eve");
        eve.close();
        world.run(SimWorld::handshakeMs);
        EXPECT_EQ(ann.tree(), "Bob");
        eve.connect(bob.ip());
        world.run(SimWorld::handshakeMs);
    }
}

TEST_F(Star, OneThirdNodeUnderTwoPeers) {
    // Bob joins Cy too: Cy is shown under Ann and, as a peer of Bob's, at the top.
    world.connect(dee, bob);
    EXPECT_EQ(dee.tree(), "Ann[Bob,Cy] Bob[Ann]");
    world.connect(cy, bob);
    EXPECT_EQ(dee.tree(), "Ann[Bob,Cy] Bob[Ann,Cy]");
    const core::Tree& t = dee.form().tvwConnects;
    EXPECT_TRUE(t.contains("Cy10.0.0.310.0.0.1"));
    EXPECT_TRUE(t.contains("Cy10.0.0.310.0.0.2"));
}

TEST(Join, BeforeAnySlotExistsNothingHappens) {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    ann.node.JoinNode_Click();
    EXPECT_TRUE(ann.boxes().empty());
    EXPECT_TRUE(ann.view.questions().empty());
}

}  // namespace
}  // namespace qb::sim
