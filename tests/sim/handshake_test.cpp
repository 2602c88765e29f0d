// Nodes meeting: the first connection of two fresh nodes, and a node joining a small network.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/simworld.h"

namespace qb::sim {
namespace {

using Lines = std::vector<std::string>;

TEST(Handshake, TwoFreshNodesIntroduceThemselvesAndWelcomeEachOther) {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    SimNode& bob = world.add("Bob");
    world.connect(ann, bob);

    // Each welcome says whose it is before its own text.
    EXPECT_EQ(ann.texts(), (Lines{"Connecting to IP 10.0.0.2.", "Bob is Connected",
                                  "The welcome message of Bob:", "Welcome to Bob's node."}));
    EXPECT_EQ(bob.texts(), (Lines{"Connection with 10.0.0.1 made.", "Ann is Connected",
                                  "The welcome message of Ann:", "Welcome to Ann's node."}));
    for (SimNode* n : {&ann, &bob}) {
        SCOPED_TRACE(n->name());
        const std::string other = n == &ann ? "Bob" : "Ann";
        const std::string otherIP = n == &ann ? bob.ip() : ann.ip();
        EXPECT_EQ(n->tree(), other);
        EXPECT_EQ(n->counter(), "Connections open: 1");
        EXPECT_TRUE(n->form().cmdSendEnabled.get());
        EXPECT_TRUE(n->form().cmdDropEnabled.get());
        EXPECT_FALSE(n->form().txtNameEnabled.get());
        EXPECT_TRUE(n->boxes().empty());
        // Alone with its new peer, a node has no contacts to tell about.
        EXPECT_EQ(n->tap.sent(otherIP, "myInfo"),
                  (Lines{"myInfo," + n->name() + "," + n->ip() + ",yes,0,null"}));
        EXPECT_EQ(n->tap.sent(otherIP, "listOfContacts"), Lines{});
        // The row holds the address the socket reports, the slot as text and the share flag.
        EXPECT_EQ(n->state().lstNodes, (Lines{other, otherIP, "1", "yes"}));
        EXPECT_EQ(n->state().openCount, 1);
        EXPECT_EQ(n->state().slotCount, 1);
    }
}

TEST(Handshake, AnEmptyWelcomeMessageShowsAnEmptyLine) {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    SimNode& bob = world.add("Bob");
    bob.state().welcomeMessage = "";
    ann.state().welcomeMessage = "two\r\nlines, with commas";
    world.connect(ann, bob);
    EXPECT_EQ(ann.texts(), (Lines{"Connecting to IP 10.0.0.2.", "Bob is Connected", ""}));
    EXPECT_EQ(bob.lastLine(), "two\r\nlines, with commas");
}

// Ann is connected to Bob and Cy; Dee connects to Ann.
class JoiningNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        world.connect(ann, bob);
        world.connect(ann, cy);
        world.connect(dee, ann);
    }
    SimWorld world;
    SimNode& ann = world.add("Ann");
    SimNode& bob = world.add("Bob");
    SimNode& cy = world.add("Cy");
    SimNode& dee = world.add("Dee");
};

TEST_F(JoiningNetwork, EveryTreeShowsTheWholeNetwork) {
    EXPECT_EQ(ann.tree(), "Bob Cy Dee");
    EXPECT_EQ(bob.tree(), "Ann[Cy,Dee]");
    EXPECT_EQ(cy.tree(), "Ann[Bob,Dee]");
    EXPECT_EQ(dee.tree(), "Ann[Bob,Cy]");
    EXPECT_EQ(ann.counter(), "Connections open: 3");
    for (SimNode* n : {&bob, &cy, &dee}) EXPECT_EQ(n->counter(), "Connections open: 1");
    // The sub-node lists hold exactly the children, name, IP and share flag each.
    EXPECT_EQ(dee.state().lstNodes_nodes.at(1),
              (Lines{"Bob", "10.0.0.2", "yes", "Cy", "10.0.0.3", "yes"}));
}

TEST_F(JoiningNetwork, TheNewcomerLearnsOfTheOthersAndTheyOfIt) {
    EXPECT_EQ(ann.tap.sent(dee.ip(), "myInfo"),
              (Lines{"myInfo,Ann,10.0.0.1,yes,2,Bob,10.0.0.2,yes,Cy,10.0.0.3,yes,null"}));
    // After Dee's welcome Bob and Cy each get a list of Ann's two other peers.
    EXPECT_EQ(ann.tap.sent(bob.ip(), "listOfContacts"),
              (Lines{"listOfContacts,1,Cy,10.0.0.3,yes,null",
                     "listOfContacts,2,Cy,10.0.0.3,yes,Dee,10.0.0.4,yes,null"}));
    EXPECT_EQ(ann.tap.sent(cy.ip(), "listOfContacts"),
              (Lines{"listOfContacts,2,Bob,10.0.0.2,yes,Dee,10.0.0.4,yes,null"}));
    EXPECT_EQ(ann.tap.sent(dee.ip(), "listOfContacts"), Lines{});
}

TEST_F(JoiningNetwork, ANonSharingPeerShowsAsAClosedFolder) {
    // Cy stops sharing and reconnects; Dee sees the flag in the image of its child entry.
    cy.form().optShare = 1;
    cy.node.mnuExit_Click();
    world.run(SimWorld::handshakeMs);
    SimNode& cy2 = world.restart(cy);
    cy2.form().optShare = 1;
    world.connect(cy2, ann);
    EXPECT_EQ(dee.tree(), "Ann[Bob,Cy]");
    std::vector<std::string> images;
    for (const core::TreeEntry& e : dee.form().tvwConnects.entries()) {
        images.push_back(e.text + ":" + e.image + "/" + e.selectedImage);
    }
    EXPECT_EQ(images, (Lines{"Ann:fileClosed/fileOpen", "Bob:fileOpen/fileOpen",
                             "Cy:fileClosed/fileClosed"}));
}

}  // namespace
}  // namespace qb::sim
