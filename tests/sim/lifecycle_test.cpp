// The life of a connection seen from every side: a peer's close, the user's drop, programs
// that are not nodes, connects that fail, and the slots they leave behind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "sim/rawpeer.h"
#include "sim/simworld.h"

namespace qb::sim {
namespace {

using Lines = std::vector<std::string>;

// Ann is connected to Bob (slot 1) and Cy (slot 2).
class Hub : public ::testing::Test {
protected:
    // The order of the connects fixes Ann's slots, which the tests rely on when they index her
    // rows. If an assertion fails here, gtest skips the test body.
    void SetUp() override {
        world.connect(ann, bob);
        world.connect(ann, cy);
        ASSERT_EQ(ann.tree(), "Bob Cy");
        ASSERT_EQ(bob.tree(), "Ann[Cy]");
    }
    // The user selects an entry and presses Drop.
    void drop(const std::string& name) {
        // On return the question is still open and nothing has been disconnected; the caller has
        // to answer it through the view.
        ASSERT_TRUE(ann.select(name));
        ann.node.cmdDrop_Click();
    }
    // Idle covers the tree, the counter and the controls: sending and dropping are off and the
    // name can be edited again. The rows in lstNodes are left out because they outlive their
    // connections, with the name blanked.
    void expectIdle(SimNode& n) {
        SCOPED_TRACE(n.name());
        EXPECT_EQ(n.tree(), "");
        EXPECT_EQ(n.counter(), "Connections open: 0");
        EXPECT_FALSE(n.form().cmdSendEnabled.get());
        EXPECT_FALSE(n.form().cmdDropEnabled.get());
        EXPECT_TRUE(n.form().txtNameEnabled.get());
    }

    SimWorld world;
    SimNode& ann = world.add("Ann");
    SimNode& bob = world.add("Bob");
    SimNode& cy = world.add("Cy");
};

TEST_F(Hub, APeerThatClosesLeavesOnlyItsNameBlank) {
    ann.form().SSTab1 = 2;
    bob.node.mnuExit_Click();
    EXPECT_EQ(world.network.openSockets(bob.ip()), 0u);  // the listener too
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(ann.form().SSTab1.get(), 2);  // the page stays where the user is

    EXPECT_EQ(ann.lastLine(), "Bob Disconnected.");
    EXPECT_EQ(ann.tree(), "Cy");
    EXPECT_EQ(ann.state().lstNodes,
              (Lines{"", "10.0.0.2", "1", "yes", "Cy", "10.0.0.3", "2", "yes"}));
    EXPECT_TRUE(ann.state().lstNodes_nodes.at(1).empty());
    EXPECT_EQ(ann.counter(), "Connections open: 1");
    EXPECT_TRUE(ann.form().cmdSendEnabled.get());
    EXPECT_TRUE(ann.form().cmdDropEnabled.get());
    EXPECT_FALSE(ann.form().txtNameEnabled.get());
    // Cy hears that Ann has no other peer now.
    EXPECT_EQ(ann.tap.last(cy.ip(), "listOfContacts"), "listOfContacts,0,null");
    EXPECT_EQ(cy.tree(), "Ann");
    EXPECT_TRUE(cy.state().lstNodes_nodes.at(1).empty());

    // The last one closing leaves the node as it started.
    cy.node.mnuExit_Click();
    world.run(SimWorld::handshakeMs);
    expectIdle(ann);
    EXPECT_EQ(ann.state().lstNodes.size(), 8u);
}

// Ann is the only connection of all three peers, so her exit must clear her entry together with
// the children listed under it and leave each of them idle.
TEST_F(Hub, APeerGoingTakesItsSubNodesWithIt) {
    SimNode& dee = world.add("Dee");
    world.connect(dee, ann);
    ASSERT_EQ(dee.tree(), "Ann[Bob,Cy]");
    ann.node.mnuExit_Click();
    world.run(SimWorld::handshakeMs);
    for (SimNode* n : {&bob, &cy, &dee}) {
        expectIdle(*n);
        EXPECT_EQ(n->lastLine(), "Ann Disconnected.");
        EXPECT_TRUE(n->state().lstNodes_nodes.at(1).empty());
        EXPECT_EQ(n->state().lstNodes, (Lines{"", "10.0.0.1", "1", "yes"}));
    }
}

TEST_F(Hub, DroppingUpdatesBothSides) {
    drop("Cy");
    ASSERT_EQ(ann.view.oldestQuestion(), "Disconnect from Cy?");
    ann.view.answer(true);
    // Ann's own side is settled as soon as the question is answered, before any network time
    // passes. Bob and Cy learn of it only through the network, so their trees are checked after
    // the run.
    EXPECT_EQ(ann.lastLine(), "Cy was dropped.");
    EXPECT_EQ(ann.tree(), "Bob");
    EXPECT_EQ(ann.state().lstNodes,
              (Lines{"Bob", "10.0.0.2", "1", "yes", "", "10.0.0.3", "2", "yes"}));
    EXPECT_EQ(ann.counter(), "Connections open: 1");
    EXPECT_TRUE(ann.form().cmdDropEnabled.get());
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(bob.tree(), "Ann");
    EXPECT_EQ(cy.lastLine(), "Ann Disconnected.");
    expectIdle(cy);

    // Dropping the only connection leaves the node as it started.
    drop("Bob");
    ann.view.answer(true);
    expectIdle(ann);
    world.run(SimWorld::handshakeMs);
    expectIdle(bob);
    EXPECT_TRUE(ann.boxes().empty());
}

TEST_F(Hub, AnsweringNoLeavesEverything) {
    const Lines before = ann.texts();
    // The question is no chat line, so the texts taken here must still be the same after the
    // answer, with no line about a drop added.
    drop("Bob");
    ann.view.answer(false);
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(ann.texts(), before);
    EXPECT_EQ(ann.tree(), "Bob Cy");
    EXPECT_EQ(ann.counter(), "Connections open: 2");
    EXPECT_EQ(bob.tree(), "Ann[Cy]");
    EXPECT_TRUE(ann.boxes().empty());
    EXPECT_EQ(ann.view.questions(), Lines{"Disconnect from Bob?"});
}

// Drop looks for a connected peer with the name of the selected entry. A sub-node's name finds
// none, so it ends in the same message box as having no selection, and no question is asked.
TEST_F(Hub, DropWithoutAPeerSelectedSaysSo) {
    struct Case {
        const char* what;
        std::string select;  // a tree text to select, or "" for nothing
        std::string under;
    };
    SimNode& dee = world.add("Dee");
    world.connect(dee, ann);
    // On Dee, Ann's children are no peers of Dee: their names match no row.
    const Case cases[] = {{"nothing selected", "", ""}, {"a sub-node", "Bob", "Ann"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The boxes of the previous case are forgotten here; otherwise the second case would find
        // two messages where exactly one is expected.
        dee.view.clear();
        if (c.select.empty()) {
            dee.form().tvwConnects.select("");
        } else {
            ASSERT_TRUE(dee.select(c.select, c.under));
        }
        dee.node.cmdDrop_Click();
        EXPECT_EQ(dee.boxes(), Lines{"You must first select who you want to drop."});
        EXPECT_EQ(dee.view.pendingQuestions(), 0u);
    }
    EXPECT_EQ(dee.tree(), "Ann[Bob,Cy]");
}

// Both entries read the same in the tree, so the selection cannot tell the peers apart. Each match
// gets its own question, and a No goes on to the next one: here slot 1 is kept and slot 2 is
// dropped.
TEST(Drop, TwoPeersOfOneNameAreAskedAboutInSlotOrder) {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    SimNode& bob1 = world.add("Bob");
    SimNode& bob2 = world.add("Bob");
    world.connect(ann, bob1);
    world.connect(ann, bob2);
    ASSERT_EQ(ann.tree(), "Bob Bob");
    ASSERT_TRUE(ann.select("Bob"));
    ann.node.cmdDrop_Click();
    ann.view.answer(false);  // not the first
    ann.view.answer(true);   // the second
    EXPECT_EQ(ann.view.questions(), (Lines{"Disconnect from Bob?", "Disconnect from Bob?"}));
    EXPECT_EQ(ann.state().lstNodes,
              (Lines{"Bob", "10.0.0.2", "1", "yes", "", "10.0.0.3", "2", "yes"}));
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(bob1.tree(), "Ann");
    EXPECT_EQ(bob2.tree(), "");
}

// A question waits while the network goes on; by the time it is answered, the peer it was
// about may be gone and its row taken by another connection.
TEST(Drop, AnAnswerActsOnlyOnTheConnectionItWasAskedAbout) {
    // The cases grow harder to tell from the original connection: an empty row, then a row with
    // the same name but another address, then one where name, address and slot are all the same
    // again.
    enum class Then { Nobody, AnotherBob, SameBob };
    struct Case {
        const char* what;
        Then then;  // who takes the row while the question is open
    };
    const Case cases[] = {{"the row stays empty", Then::Nobody},
                          {"another peer of that name takes the row", Then::AnotherBob},
                          {"the same peer comes back", Then::SameBob}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimWorld world;
        SimNode& ann = world.add("Ann");
        // A pointer is used because restart gives back a new node, and the later steps must work
        // with that one.
        SimNode* bob = &world.add("Bob");
        SimNode& other = world.add("Bob");
        world.connect(ann, *bob);
        ASSERT_TRUE(ann.select("Bob"));
        ann.node.cmdDrop_Click();
        ASSERT_EQ(ann.view.pendingQuestions(), 1u);

        bob = &world.restart(*bob);  // Bob's program ends and starts again
        world.run(SimWorld::handshakeMs);
        // The restart has ended the connection asked about while its question is still open, which
        // is the state all three cases start from.
        ASSERT_EQ(ann.tree(), "");
        SimNode* newcomer = c.then == Then::SameBob ? bob : &other;
        // The newcomer takes the slot that was freed, so row 0 reads Bob again. The two assertions
        // make sure of this; with the newcomer in another row, the late answer would not be put to
        // the test.
        if (c.then != Then::Nobody) {
            world.connect(*newcomer, ann);
            ASSERT_EQ(ann.state().lstNodes.at(0), "Bob");
            ASSERT_EQ(ann.state().lstNodes.at(1), newcomer->ip());
        }
        // The lines are taken after the newcomer has arrived, so its own connection messages do
        // not count as an effect of the answer.
        const Lines before = ann.texts();

        ann.view.answer(true);
        world.run(SimWorld::handshakeMs);
        EXPECT_EQ(ann.texts(), before);
        EXPECT_TRUE(ann.boxes().empty());
        if (c.then == Then::Nobody) {
            EXPECT_EQ(ann.counter(), "Connections open: 0");
        } else {
            EXPECT_EQ(ann.tree(), "Bob");
            EXPECT_EQ(ann.counter(), "Connections open: 1");
            EXPECT_EQ(newcomer->tree(), "Ann");
        }
    }
}

TEST(Close, APeerWithAnEmptyNameComesAndGoes) {
    // A name that began with a comma is empty, and such a peer is still a peer.
    SimWorld world;
    SimNode& ann = world.add("Ann");
    SimNode& bob = world.add("Bob");
    ann.form().txtName = ",";
    world.connect(ann, bob);
    // The entry is looked up by the peer's address, which serves as its key, because its text is
    // empty.
    ASSERT_TRUE(bob.form().tvwConnects.contains(ann.ip()));
    EXPECT_EQ(bob.texts().at(1), " is Connected");
    ann.node.mnuExit_Click();
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(bob.lastLine(), " Disconnected.");
    // The entries themselves are examined, since one with an empty text would be hard to notice in
    // the tree written out as a string.
    EXPECT_TRUE(bob.form().tvwConnects.entries().empty());
    EXPECT_EQ(bob.counter(), "Connections open: 0");
    EXPECT_TRUE(bob.form().txtNameEnabled.get());
}

// The connection is counted when it is accepted, and both the close and the later check come upon
// its end. The count must still go down just once, from 1 to 0.
TEST(Scanner, OpenAndClosedBeforeTheCheck) {
    SimWorld world;
    SimNode& bob = world.add("Bob");
    RawPeer scanner(world.network, "10.0.0.9");
    scanner.connect(bob.ip());
    world.run(100);
    EXPECT_EQ(bob.counter(), "Connections open: 1");
    scanner.close();
    world.run(SimWorld::handshakeMs);

    ASSERT_EQ(bob.lines().size(), 4u);
    EXPECT_EQ(bob.texts(),
              (Lines{"Connection with 10.0.0.9 made.", " Disconnected.",
                     "Someone might be scanning your connection port.", "Connection 1 Failed."}));
    EXPECT_TRUE(bob.lastLineRed());
    // Only the check's failure line is red; the remark about scanning before it is an ordinary
    // line.
    EXPECT_FALSE(bob.lines()[2].red);
    EXPECT_EQ(bob.counter(), "Connections open: 0");
    EXPECT_EQ(bob.state().openCount, 0);
    EXPECT_EQ(scanner.received(), "");  // the check found nothing to introduce itself to
}

// Here the check runs while the connection is still open, so Bob introduces himself and no
// \"Connection 1 Failed.\" follows. The close alone then has to take back the count and release
// the controls, although no peer was ever introduced.
TEST(Scanner, StaysPastTheCheckWithoutAWordThenCloses) {
    SimWorld world;
    SimNode& bob = world.add("Bob");
    RawPeer scanner(world.network, "10.0.0.9");
    scanner.connect(bob.ip());
    world.run(1000);
    EXPECT_EQ(scanner.received(), "myInfo,Bob,10.0.0.1,yes,0,null");
    scanner.close();
    world.run(SimWorld::handshakeMs);

    EXPECT_EQ(bob.texts(), (Lines{"Connection with 10.0.0.9 made.", " Disconnected.",
                                  "Someone might be scanning your connection port."}));
    // The connection counted at the accept is taken back: nothing stays open.
    EXPECT_EQ(bob.counter(), "Connections open: 0");
    EXPECT_EQ(bob.state().openCount, 0);
    EXPECT_FALSE(bob.form().cmdSendEnabled.get());
    EXPECT_FALSE(bob.form().cmdDropEnabled.get());
    EXPECT_TRUE(bob.form().txtNameEnabled.get());

    // Its slot is free for the next connection.
    SimNode& ann = world.add("Ann");
    world.connect(ann, bob);
    // The slot count is still 1 after a second connection, which shows that slot 1 was used again
    // and no new one was made.
    EXPECT_EQ(bob.state().slotCount, 1);
    EXPECT_EQ(bob.tree(), "Ann");
    EXPECT_EQ(bob.counter(), "Connections open: 1");
}

// Eve introduces herself the moment she is connected, long before Bob's check.
class EarlyIntroduction : public ::testing::Test {
protected:
    // Only 20 ms pass in all, which keeps the check still to come. The last assertion proves it:
    // Bob already shows Eve but has not sent his own introduction yet.
    void SetUp() override {
        eve.connect(bob.ip());
        world.run(10);
        eve.send("myInfo,Eve,10.0.0.9,yes,0,null");
        world.run(10);
        ASSERT_EQ(bob.tree(), "Eve");
        ASSERT_EQ(bob.tap.sent(eve.ip(), "myInfo"), Lines{});
    }
    SimWorld world;
    SimNode& bob = world.add("Bob");
    RawPeer eve{world.network, "10.0.0.9"};
};

// Having Eve in the tree already must not make the check think its work is done: Bob still owes
// her his introduction. He sends it exactly once, and the connection is not counted a second time.
TEST_F(EarlyIntroduction, TheCheckStillIntroducesThisNode) {
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(bob.tap.sent(eve.ip(), "myInfo"), Lines{"myInfo,Bob,10.0.0.1,yes,0,null"});
    EXPECT_FALSE(bob.form().txtNameEnabled.get());
    EXPECT_EQ(bob.counter(), "Connections open: 1");
}

// The connection was counted when it was accepted and ends before the check has looked at it.
// Whichever side ends it, the count must return to 0 and the check must then leave it alone.
TEST_F(EarlyIntroduction, ACloseOrDropBeforeTheCheckSettlesTheCount) {
    struct Case {
        const char* what;
        bool drop;
        std::string line;
    };
    for (const Case& c : {Case{"Eve closes", false, "Eve Disconnected."},
                          Case{"Bob drops Eve", true, "Eve was dropped."}}) {
        SCOPED_TRACE(c.what);
        if (c.drop) {
            ASSERT_TRUE(bob.select("Eve"));
            bob.node.cmdDrop_Click();
            bob.view.answer(true);
        } else {
            eve.close();
        }
        world.run(SimWorld::handshakeMs);
        // Handshake time has passed by now, so this being the last line also shows that the late
        // check added no failure line of its own.
        EXPECT_EQ(bob.lastLine(), c.line);
        EXPECT_EQ(bob.counter(), "Connections open: 0");
        EXPECT_EQ(bob.tree(), "");
        // The check that was still to come has nothing left to examine.
        for (const SimNode::Line& l : bob.lines()) EXPECT_FALSE(l.red) << l.text;
        EXPECT_EQ(bob.tap.sent(eve.ip(), "myInfo"), Lines{});
        // Eve comes again for the other case.
        eve.close();
        eve.connect(bob.ip());
        // The same short waits as in SetUp bring the next case to the same point, with Eve
        // introduced and the check still pending.
        world.run(10);
        eve.send("myInfo,Eve,10.0.0.9,yes,0,null");
        world.run(10);
    }
}

TEST_F(EarlyIntroduction, APeerIsIntroducedOncePerConnection) {
    // A second introduction under another name leaves no entry behind once Eve has gone.
    eve.send("myInfo,Eva,10.0.0.9,yes,1,Fay,10.0.0.21,yes,null");
    world.run(SimWorld::handshakeMs);
    // Had the second introduction been taken, the tree would show Eva or a child Fay. The first
    // name has to stay, because the close must find and remove the entry made under it.
    EXPECT_EQ(bob.tree(), "Eve");
    EXPECT_EQ(bob.state().lstNodes.at(0), "Eve");
    eve.close();
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(bob.tree(), "");
    EXPECT_EQ(bob.counter(), "Connections open: 0");
}

TEST(LogLines, ConnectCloseAndDropAreLoggedWhenLoggingIsOn) {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    SimNode& bob = world.add("Bob");
    SimNode& cy = world.add("Cy");
    ann.state().loggingEnabled = -1;
    ann.form().ChkIPs = 1;
    ann.form().ChkTime = 1;
    world.connect(ann, bob);
    world.connect(ann, cy);
    bob.node.mnuExit_Click();
    world.run(SimWorld::handshakeMs);
    ASSERT_TRUE(ann.select("Cy"));
    ann.node.cmdDrop_Click();
    ann.view.answer(true);
    // The time is read once, after everything has happened, and is expected beside all four
    // entries. The test therefore relies on world.run leaving the clock's long time unchanged.
    const std::string time = world.clock.longTime();
    // Every event gives two items, its text and then the time, so four events make eight. The
    // address appears only in the connect lines.
    EXPECT_EQ(ann.form().lstLogging.items(),
              (Lines{"Bob(10.0.0.2) Connected.", time, "Cy(10.0.0.3) Connected.", time,
                     "Bob disconnected.", time, "Cy was dropped.", time}));
    // Cy's node never started logging.
    EXPECT_EQ(cy.form().lstLogging.count(), 0);
}

// Several checks are pending at once, for outgoing connects on Ann and for incoming ones on Bob.
// Each must examine its own connection; if a later connect took over the check of an earlier one,
// that peer would never be introduced.
TEST(Checks, TwoConnectsWithinTheCheckTimeAreBothExamined) {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    SimNode& bob = world.add("Bob");
    SimNode& cy = world.add("Cy");
    SimNode& dee = world.add("Dee");
    // Ann connects twice in a row; Bob is connected to twice in a row.
    ann.node.cmdConnect_Click(bob.ip());
    world.run(100);
    ann.node.cmdConnect_Click(cy.ip());
    world.run(100);
    dee.node.cmdConnect_Click(bob.ip());
    world.run(SimWorld::handshakeMs);

    // Dee appears below Bob because Bob passes on his other contacts to Ann, and Ann does the same
    // for Cy towards Bob.
    EXPECT_EQ(ann.tree(), "Bob[Dee] Cy");
    EXPECT_EQ(bob.tree(), "Ann[Cy] Dee");
    EXPECT_EQ(ann.counter(), "Connections open: 2");
    EXPECT_EQ(bob.counter(), "Connections open: 2");
    EXPECT_EQ(cy.tree(), "Ann[Bob]");
    EXPECT_EQ(dee.tree(), "Bob[Ann]");
    for (SimNode* n : {&ann, &bob, &cy, &dee}) {
        SCOPED_TRACE(n->name());
        // A check that finds its connection not open writes a red line, so having none means that
        // each connect passed.
        for (const SimNode::Line& l : n->lines()) EXPECT_FALSE(l.red) << l.text;
    }
}

// A node's own address and that of a connected peer are both turned away with the same message
// before any connecting line appears. An empty address adds no line either, and none of the three
// attempts uses up a slot.
TEST(Connect, RefusedAddresses) {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    SimNode& bob = world.add("Bob");
    world.connect(ann, bob);
    const Lines before = ann.texts();
    for (const std::string& address : {ann.ip(), bob.ip()}) {
        SCOPED_TRACE(address);
        ann.view.clear();
        ann.node.cmdConnect_Click(address);
        world.run(SimWorld::handshakeMs);
        EXPECT_EQ(ann.boxes(), Lines{"You are already connected to this node."});
        EXPECT_EQ(ann.view.lastFocus(), "txtSend");
    }
    ann.node.cmdConnect_Click("");
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(ann.texts(), before);
    EXPECT_EQ(ann.state().slotCount, 1);
    EXPECT_EQ(ann.counter(), "Connections open: 1");
}

TEST_F(Hub, AConnectionToThisNodeItselfIsClosedAtBothEnds) {
    const std::string itself = "That address is this node itself; nothing to connect to.";
    const auto bobLines = bob.lines().size();
    // Twice: the second attempt takes the slots the first left behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Only the lines written after this point belong to the attempt; the second pass would
        // otherwise compare the first one's lines as well.
        const auto from = ann.lines().size();
        ann.node.cmdConnect_Click("127.0.0.1");
        world.run(SimWorld::handshakeMs);
        const Lines all = ann.texts();
        const Lines seen(all.begin() + static_cast<long>(from), all.end());
        EXPECT_EQ(seen, (Lines{"Connecting to IP 127.0.0.1.", "Connection with 127.0.0.1 made.",
                               itself}));
        EXPECT_EQ(ann.tree(), "Bob Cy");
        EXPECT_EQ(ann.counter(), "Connections open: 2");
        // This is 4 after the second attempt too, so the closed pair was reused instead of growing
        // to slots 5 and 6.
        EXPECT_EQ(ann.state().slotCount, 4);
        EXPECT_EQ(ann.state().slotState(3), platform::kStateClosed);
        EXPECT_EQ(ann.state().slotState(4), platform::kStateClosed);
        // Index 8 is the name in the row of slot 3, after two rows of four entries.
        EXPECT_EQ(ann.state().lstNodes.at(8), "") << "no row for a peer that never was";
    }
    // The peers heard nothing of it, and a chat line reaches each of them once.
    EXPECT_EQ(bob.lines().size(), bobLines);
    ann.say("once");
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(bob.chatFrom("Ann"), Lines{"once"});
    EXPECT_EQ(cy.chatFrom("Ann"), Lines{"once"});
    // Ann's view shows her own words under Me. A line from Ann in it would mean that the chat had
    // come back to her over a leftover connection to herself.
    EXPECT_EQ(ann.chatFrom("Me"), Lines{"once"});
    EXPECT_EQ(ann.chatFrom("Ann"), Lines{}) << "nothing comes back to Ann";
}

TEST(Connect, ToItselfAloneLeavesTheNodeIdle) {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    ann.node.cmdConnect_Click("127.0.0.1");
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(ann.lastLine(), "That address is this node itself; nothing to connect to.");
    EXPECT_EQ(ann.tree(), "");
    EXPECT_EQ(ann.counter(), "Connections open: 0");
    EXPECT_FALSE(ann.form().cmdSendEnabled.get());
    EXPECT_FALSE(ann.form().cmdDropEnabled.get());
    EXPECT_TRUE(ann.form().txtNameEnabled.get());
    EXPECT_EQ(world.network.openSockets(ann.ip()), 1u) << "the listener alone";
}

// The check fails every connect that has not come through; the line before its red line says
// why, from what the socket met or, still on its way, that no answer came in time.
TEST(Connect, AConnectThatFailsAtTheCheckSaysWhy) {
    struct Case {
        const char* what;
        std::string address;
        std::string why;
    };
    const Case cases[] = {
        {"no such host", "10.0.0.77",
         "The connection to 10.0.0.77 failed: no answer within the time allowed."},
        {"a host where no node listens", "10.0.0.9",
         "The connection to 10.0.0.9 was refused: nothing listens on port 2001 there."},
        {"a node on another port", "10.0.0.9:2002",
         "The connection to 10.0.0.9 was refused: nothing listens on port 2002 there."},
        {"an address the network cannot reach", "10.0.0.66",
         "The connection to 10.0.0.66 failed: no route to that address."},
        // Another form of an address is not refused as this node's own; it just never answers.
        {"a host name", "ann-host",
         "The connection to ann-host failed: no answer within the time allowed."},
        {"a name that does not exist", "nosuch.invalid",
         "The connection to nosuch.invalid failed: the name was not found."},
    };
    // Every case gets a new world, so the failing connection is number 1 each time and the
    // expected text can name it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimWorld world;
        SimNode& ann = world.add("Ann");
        RawPeer silent(world.network, "10.0.0.9");
        world.network.setNoRoute("10.0.0.66");
        ann.node.cmdConnect_Click(c.address);
        // A connect counts as open from the moment it starts; the check takes it back if it has
        // failed.
        EXPECT_EQ(ann.counter(), "Connections open: 1");
        // The failure is known long before the check, which still has the first word.
        world.run(core::connectionCheckMs - 1);
        // One millisecond before the check only the connecting line is there, even where the
        // refusal is already known. The reason is kept until the check writes it.
        EXPECT_EQ(ann.lines().size(), 1u);
        world.run(SimWorld::handshakeMs);
        EXPECT_EQ(ann.texts(),
                  (Lines{"Connecting to IP " + c.address + ".", c.why, "Connection 1 Failed."}));
        EXPECT_TRUE(ann.lastLineRed());
        EXPECT_FALSE(ann.lines()[1].red);
        EXPECT_EQ(ann.counter(), "Connections open: 0");
        EXPECT_EQ(ann.state().slotState(1), platform::kStateClosed);
        EXPECT_FALSE(ann.form().cmdSendEnabled.get());
        EXPECT_TRUE(ann.boxes().empty());

        // The freed slot serves the next attempt.
        SimNode& bob = world.add("Bob");
        world.connect(ann, bob);
        EXPECT_EQ(ann.state().slotCount, 1);
        EXPECT_EQ(ann.tree(), "Bob");
    }
}

// Both lines are expected before the world runs, so the failure is reported within the click
// itself. The count is back at 0 by then, and the run that follows adds nothing.
TEST(Connect, AnAddressThatCannotBeUsedFailsAtOnce) {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    ann.node.cmdConnect_Click("not an address!");
    EXPECT_EQ(ann.texts(), (Lines{"Connecting to IP not an address!.", "Failed to connect."}));
    EXPECT_EQ(ann.counter(), "Connections open: 0");
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(ann.lines().size(), 2u);  // no check runs for it
    EXPECT_EQ(ann.state().slotState(1), platform::kStateClosed);
}

// Slot numbers, row positions and the order of the tree all depend on which slot a connection
// gets. Dee must take the row at index 8 that belongs to slot 3, while Eve, with no closed slot
// left, gets slot 4 and the row at index 12.
TEST(Connect, ClosedSlotsAreReusedBeforeNewOnesAreMade) {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    SimNode& bob = world.add("Bob");
    SimNode& cy = world.add("Cy");
    world.connect(ann, bob);
    world.connect(ann, cy);
    ann.node.cmdConnect_Click("10.0.0.77");  // slot 3, fails
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(ann.lastLine(), "Connection 3 Failed.");

    SimNode& dee = world.add("Dee");
    world.connect(ann, dee);  // reuses slot 3
    EXPECT_EQ(ann.state().slotCount, 3);
    // Three slots of four entries give 12. In the row of slot 3, index 8 holds the name and index
    // 10 the slot number as text.
    EXPECT_EQ(ann.state().lstNodes.size(), 12u);
    EXPECT_EQ(ann.state().lstNodes.at(8), "Dee");
    EXPECT_EQ(ann.state().lstNodes.at(10), "3");

    SimNode& eve = world.add("Eve");
    world.connect(ann, eve);  // none closed: slot 4
    EXPECT_EQ(ann.state().slotCount, 4);
    EXPECT_EQ(ann.state().lstNodes.size(), 16u);
    EXPECT_EQ(ann.state().lstNodes.at(12), "Eve");
    EXPECT_EQ(ann.tree(), "Bob Cy Dee Eve");
    EXPECT_EQ(ann.counter(), "Connections open: 4");
}

}  // namespace
}  // namespace qb::sim
