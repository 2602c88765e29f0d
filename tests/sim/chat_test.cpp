// Chat lines between connected nodes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/rawpeer.h"
#include "sim/simworld.h"

namespace qb::sim {
namespace {

using Lines = std::vector<std::string>;

TEST(Chat, EnterSendsTheLineToEveryPeerInUseInSlotOrder) {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    SimNode& bob = world.add("Bob");
    SimNode& cy = world.add("Cy");
    SimNode& dee = world.add("Dee");
    for (SimNode* n : {&bob, &cy, &dee}) world.connect(ann, *n);
    // Cy leaves a gap between Bob and Dee, so the line has to skip the closed slot and still go to
    // Bob first and Dee second.
    cy.node.mnuExit_Click();  // slot 2 closes
    world.run(SimWorld::handshakeMs);
    bob.form().SSTab1 = 3;  // Bob looks at "Settings/Log"
    // Both recorders are emptied after the handshakes, so the writes counted below are the chat
    // line's alone and an empty last focus means the line moved none.
    bob.view.clear();
    ann.tap.clear();

    ann.form().txtSend = "hello, world";
    EXPECT_TRUE(ann.node.txtSend_KeyPress(13));
    EXPECT_EQ(ann.form().txtSend.get(), "");
    EXPECT_EQ(ann.view.lastFocus(), "txtSend");
    EXPECT_EQ(ann.lastLine(), "Me: hello, world");
    // Checked before the world runs again: both writes are made within the key press itself, one
    // for each peer still connected.
    ASSERT_EQ(ann.tap.writes().size(), 2u);
    EXPECT_EQ(ann.tap.writes()[0].to, bob.ip());
    EXPECT_EQ(ann.tap.writes()[1].to, dee.ip());
    // Only the first comma separates the command from its text; the one inside the line travels
    // unescaped and arrives intact.
    EXPECT_EQ(WireTap::message(ann.tap.writes()[0].bytes), "print,hello, world");
    world.run(SimWorld::handshakeMs);
    EXPECT_EQ(bob.lastLine(), "Ann: hello, world");
    EXPECT_EQ(dee.lastLine(), "Ann: hello, world");
    // Bob's page stays; the line waits on the chat page's tab.
    EXPECT_EQ(bob.form().SSTab1.get(), 3);
    EXPECT_EQ(bob.view.lastFocus(), "");
    EXPECT_EQ(bob.form().unreadLines.get(), 1);

    // Any other key is typed, not sent.
    EXPECT_FALSE(ann.node.txtSend_KeyPress('a'));
    EXPECT_EQ(ann.tap.writes().size(), 2u);
}

TEST(Chat, WithNobodyToHearTheLineStillShowsHere) {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    // The send button is disabled without peers, yet Enter still takes the line.
    ASSERT_FALSE(ann.form().cmdSendEnabled.get());
    ann.form().txtSend = "anyone?";
    ann.node.txtSend_KeyPress(13);
    EXPECT_EQ(ann.texts(), Lines{"Me: anyone?"});
    EXPECT_TRUE(ann.tap.writes().empty());
}

TEST(Chat, ALineBeforeTheIntroductionHasNoName) {
    SimWorld world;
    SimNode& bob = world.add("Bob");
    RawPeer eve(world.network, "10.0.0.9");
    eve.connect(bob.ip());
    world.run(100);
    eve.send("print,who am I");
    world.run(300);
    // No myInfo has come from this connection, so the part before the colon is empty.
    EXPECT_EQ(bob.lastLine(), ": who am I");
    // A notice in chat form shows like any line.
    eve.send("myInfo,Eve,10.0.0.9,no,0,null");
    // The introduction is handled before the next line is sent, which is why that one carries
    // Eve's name.
    world.run(300);
    eve.send("print,Directory Search denied.");
    world.run(300);
    EXPECT_EQ(bob.lastLine(), "Eve: Directory Search denied.");
}

}  // namespace
}  // namespace qb::sim
