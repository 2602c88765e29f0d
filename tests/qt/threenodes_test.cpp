// Three whole nodes on real sockets in one process, each listening on its own loopback address.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <string>
#include <vector>

#include "eventloop.h"
#include "qthost.h"

namespace qb::qttest {
namespace {

int topLevel(const QtHost& h) {
    int n = 0;
    for (const auto& e : h.node->frmMain().tvwConnects.entries()) n += e.parentKey.empty();
    return n;
}

std::vector<std::string> childrenOf(const QtHost& h, const std::string& key) {
    std::vector<std::string> out;
    for (const auto* e : h.node->frmMain().tvwConnects.children(key)) out.push_back(e->text);
    return out;
}

TEST(ThreeRealNodes, ConnectIdentifyEachOtherAndChat) {
    const int port = freePortOn(
        {QHostAddress("127.0.0.2"), QHostAddress("127.0.0.3"), QHostAddress("127.0.0.4")});
    ASSERT_NE(port, 0);
    QtHost ann("127.0.0.2", "Ann", port);
    QtHost bob("127.0.0.3", "Bob", port);
    QtHost cy("127.0.0.4", "Cy", port);
    ASSERT_EQ(ann.node->frmMain().txtLocalIP.get(), "127.0.0.2");

    ann.node->cmdConnect_Click("127.0.0.3");
    ASSERT_TRUE(spinUntil([&] {
        return ann.transcriptHas("Bob is Connected") && bob.transcriptHas("Ann is Connected");
    }));
    cy.node->cmdConnect_Click("127.0.0.2");
    // Cy learns Bob through Ann's introduction; Bob learns Cy from Ann's new contact list.
    ASSERT_TRUE(spinUntil([&] {
        return childrenOf(cy, "Ann127.0.0.2") == std::vector<std::string>{"Bob"} &&
               childrenOf(bob, "Ann127.0.0.2") == std::vector<std::string>{"Cy"};
    })) << cy.transcript();
    EXPECT_EQ(topLevel(ann), 2);
    EXPECT_EQ(ann.node->frmMain().StatusBar1[1].get(), "Connections open: 2");

    // Two lines typed quickly one after the other arrive as two lines, in order.
    ann.node->frmMain().txtSend = "hello, world";
    ann.node->cmdSend_Click();
    ann.node->frmMain().txtSend = "second line";
    ann.node->cmdSend_Click();
    for (QtHost* peer : {&bob, &cy}) {
        ASSERT_TRUE(spinUntil([&] { return peer->transcriptHas("Ann: second line"); }))
            << peer->transcript();
        EXPECT_TRUE(peer->transcriptHas("Ann: hello, world\r\n"));
    }

    // Bob leaves: Ann counts down, and Cy's view of Ann loses Bob.
    bob.node->mnuExit_Click();
    ASSERT_TRUE(spinUntil([&] {
        return ann.transcriptHas("Bob Disconnected.") && childrenOf(cy, "Ann127.0.0.2").empty();
    }));
    EXPECT_EQ(ann.node->frmMain().StatusBar1[1].get(), "Connections open: 1");
}

}  // namespace
}  // namespace qb::qttest
