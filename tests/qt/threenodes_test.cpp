// Three whole nodes on real sockets in one process, each listening on its own loopback address.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/node.h"
#include "eventloop.h"
#include "offlineservices.h"
#include "platform/qt/qtclock.h"
#include "platform/qt/qtnetwork.h"
#include "platform/qt/qttimers.h"
#include "sim/platform/simview.h"

namespace {

using qb::qttest::spinUntil;

struct RealNode {
    RealNode(const std::string& ip, int port, const std::string& name)
        : network(QHostAddress(QString::fromStdString(ip))),
          node({network, timers, clock, view, files, recorder},
               {"/tmp/quinbarrow-qt-test", "/tmp"}) {
        node.state().connectionPort = port;
        node.frmMain().txtName = name;
        node.Form_Load();
    }
    std::string transcript() const { return node.frmMain().txtOutput.text(); }
    bool shows(const std::string& line) const {
        return transcript().find("\r\n" + line) != std::string::npos;
    }
    int topLevel() const {
        int n = 0;
        for (const auto& e : node.frmMain().tvwConnects.entries()) n += e.parentKey.empty();
        return n;
    }
    std::vector<std::string> childrenOf(const std::string& key) const {
        std::vector<std::string> out;
        for (const auto* e : node.frmMain().tvwConnects.children(key)) out.push_back(e->text);
        return out;
    }

    qb::platform::qt::QtNetwork network;
    qb::platform::qt::QtTimers timers;
    qb::qttest::EmptyFiles files;
    qb::qttest::IdleRecorder recorder;
    qb::platform::qt::QtClock clock;
    qb::sim::SimView view;
    mutable qb::core::Node node;
};

// A port of its own per test process, so a running copy of the program does not interfere.
int testPort() { return 20000 + static_cast<int>(getpid() % 20000); }

TEST(ThreeRealNodes, ConnectIdentifyEachOtherAndChat) {
    const int port = testPort();
    RealNode ann("127.0.0.2", port, "Ann");
    RealNode bob("127.0.0.3", port, "Bob");
    RealNode cy("127.0.0.4", port, "Cy");
    ASSERT_EQ(ann.node.frmMain().txtLocalIP.get(), "127.0.0.2");

    ann.node.cmdConnect_Click("127.0.0.3");
    ASSERT_TRUE(spinUntil([&] { return ann.shows("Bob is Connected") && bob.shows("Ann is Connected"); }));
    cy.node.cmdConnect_Click("127.0.0.2");
    // Cy learns Bob through Ann's introduction; Bob learns Cy from Ann's new contact list.
    ASSERT_TRUE(spinUntil([&] {
        return cy.childrenOf("Ann127.0.0.2") == std::vector<std::string>{"Bob"} &&
               bob.childrenOf("Ann127.0.0.2") == std::vector<std::string>{"Cy"};
    })) << cy.transcript();
    EXPECT_EQ(ann.topLevel(), 2);
    EXPECT_EQ(ann.node.frmMain().StatusBar1[1].get(), "Connections open: 2");

    // Two lines typed quickly one after the other arrive as two lines, in order.
    ann.node.frmMain().txtSend = "hello, world";
    ann.node.cmdSend_Click();
    ann.node.frmMain().txtSend = "second line";
    ann.node.cmdSend_Click();
    for (RealNode* peer : {&bob, &cy}) {
        ASSERT_TRUE(spinUntil([&] { return peer->shows("Ann: second line"); })) << peer->transcript();
        EXPECT_TRUE(peer->shows("Ann: hello, world\r\n"));
    }

    // Bob leaves: Ann counts down, and Cy's view of Ann loses Bob.
    bob.node.mnuExit_Click();
    ASSERT_TRUE(spinUntil([&] { return ann.shows("Bob Disconnected.") && cy.childrenOf("Ann127.0.0.2").empty(); }));
    EXPECT_EQ(ann.node.frmMain().StatusBar1[1].get(), "Connections open: 1");
}

}  // namespace
