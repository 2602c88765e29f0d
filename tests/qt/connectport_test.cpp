// Reaching a node that listens on another port than this one, by "address:port" in the
// connect box, on real loopback sockets.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <string>

#include "eventloop.h"
#include "qthost.h"

namespace qb::qttest {
namespace {

TEST(ConnectToAnotherPort, AnAddressWithItsPortReachesANodeThatListensThere) {
    const int annPort = freePortOn({QHostAddress("127.0.0.81"), QHostAddress("127.0.0.82")});
    ASSERT_NE(annPort, 0);
    QtHost ann("127.0.0.81", "Ann", annPort);
    // Ann holds her port now, so the next one free on both addresses is another.
    const int bobPort = freePortOn({QHostAddress("127.0.0.81"), QHostAddress("127.0.0.82")});
    ASSERT_NE(bobPort, 0);
    ASSERT_NE(bobPort, annPort);
    QtHost bob("127.0.0.82", "Bob", bobPort);

    // On Ann's own port nobody answers at Bob's address.
    ann.node->cmdConnect_Click("127.0.0.82");
    ASSERT_TRUE(
        spinUntil([&] { return ann.transcript().find(" Failed.") != std::string::npos; }, 10'000));

    const std::string typed = "127.0.0.82:" + std::to_string(bobPort);
    ann.node->cmdConnect_Click(typed);
    EXPECT_TRUE(ann.transcriptHas("Connecting to IP " + typed + "."));
    ASSERT_TRUE(spinUntil([&] { return ann.connectedTo(bob) && bob.connectedTo(ann); }));
    // Once there, the same address and port is a node already connected to.
    ann.node->cmdConnect_Click(typed);
    ASSERT_FALSE(ann.view.boxes().empty());
    EXPECT_EQ(ann.view.boxes().back().text, "You are already connected to this node.");
}

}  // namespace
}  // namespace qb::qttest
