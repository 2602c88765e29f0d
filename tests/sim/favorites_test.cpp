// Favourites added from the connection tree of a node that is really connected, and kept
// across a restart.

#include <gtest/gtest.h>

#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

using Lines = std::vector<std::string>;

// The selection gives only a name, so both Anns match it, and Cy connects between them to show
// that a peer of another name is passed over. Automatic answers are switched off so that each
// question stays pending until the test answers it.
TEST(Favorites, TwoPeersOfTheSelectedNameAreAskedForOneByOne) {
    World w;
    Host& bob = w.addHost("10.0.0.2", "Bob");
    Host& ann1 = w.addHost("10.0.0.3", "Ann");
    Host& ann2 = w.addHost("10.0.0.4", "Ann");
    Host& cy = w.addHost("10.0.0.5", "Cy");
    for (Host* h : {&ann1, &cy, &ann2}) w.connect(*h, bob);
    bob.view.setAutoAnswer(std::nullopt);

    bob.select("Ann");
    bob.node->cmdAddFavorites_Click();
    w.run();
    ASSERT_EQ(bob.view.pendingQuestions(), 1u);
    EXPECT_EQ(bob.view.oldestQuestion(), "Add Ann to favorite?");
    bob.view.answer(true);
    // One question is still pending after the first answer because that answer brought up the
    // question about the second Ann; the two are never open together.
    EXPECT_EQ(bob.view.pendingQuestions(), 1u);
    bob.view.answer(true);
    EXPECT_EQ(bob.view.questions(), (Lines{"Add Ann to favorite?", "Add Ann to favorite?"}));

    const auto& c = bob.node->frmConnect();
    EXPECT_EQ(c.lstFavName.items(), (Lines{"Ann", "Ann"}));
    EXPECT_EQ(c.lstFavIP.items(), (Lines{"10.0.0.3", "10.0.0.4"}));
    EXPECT_EQ(c.lstConnections.items(), (Lines{"Ann\t10.0.0.3", "Ann\t10.0.0.4"}));
    EXPECT_EQ(readFile(bob.app / "favorites.cfg"),
              "\"Ann\"\r\n\"10.0.0.3\"\r\n\"Ann\"\r\n\"10.0.0.4\"\r\n");
}

TEST(Favorites, AFavoriteClickedThenConnectReachesItsAddress) {
    World w;
    Host& bob = w.addHost("10.0.0.2", "Bob");
    Host& cy = w.addHost("10.0.0.5", "Cy");
    w.connect(bob, cy);
    bob.select("Cy");
    bob.node->cmdAddFavorites_Click();
    w.run();
    bob.select("Cy");
    bob.node->cmdDrop_Click();
    w.run();
    ASSERT_EQ(bob.slotOf("Cy"), 0);

    // Cy has been dropped, so his address can only come from the saved favourite. Clicking row 0
    // copies it into txtConnection, and cmdConnectTo_Click connects from there.
    bob.node->lstConnections_Click(0);
    EXPECT_EQ(bob.node->frmConnect().txtConnection.get(), "10.0.0.5");
    bob.node->cmdConnectTo_Click();
    w.run();
    EXPECT_NE(bob.slotOf("Cy"), 0);
}

}  // namespace
}  // namespace qb::sharingtest
