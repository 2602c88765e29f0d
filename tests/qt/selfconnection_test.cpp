// A node that is told to connect to an address of its own machine, on its own port, reaches its
// own listener over real sockets: both ends are its own, and it closes them.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <string>
#include <vector>

#include "eventloop.h"
#include "qthost.h"

namespace qb::qttest {
namespace {

TEST(SelfConnection, BothEndsOfAConnectionToThisNodeAreItsOwnAndBothClose) {
    const int port = freePortOn({QHostAddress::AnyIPv4});
    ASSERT_NE(port, 0);
    // Listening on every address, as the program does: the loopback addresses reach it too.
    QtHost carol("0.0.0.0", "Carol", port);
    const std::string itself = "That address is this node itself; nothing to connect to.";
    auto& form = carol.node->frmMain();
    std::vector<std::string> tried;
    for (const std::string address : {"127.0.0.1", "127.0.0.9"}) {
        // The address in the local address box is refused before any connect.
        if (address == form.txtLocalIP.get()) continue;
        SCOPED_TRACE(address);
        tried.push_back(address);
        const auto before = carol.transcript().size();
        carol.node->cmdConnect_Click(address);
        ASSERT_TRUE(spinUntil(
            [&] { return carol.transcript().find(itself, before) != std::string::npos; }));
        spinFor(800);  // a check or an introduction that should not come has its chance
        const std::string seen = carol.transcript().substr(before);
        // The accepted end names the source the system chose (127.0.0.1 for any loopback).
        EXPECT_EQ(seen.rfind("\r\nConnecting to IP " + address + ".\r\nConnection with ", 0), 0u)
            << seen;
        EXPECT_EQ(seen.substr(seen.rfind("\r\n")), "\r\n" + itself);
        EXPECT_EQ(seen.find(itself), seen.rfind(itself)) << "said once";
        EXPECT_EQ(form.StatusBar1[1].get(), "Connections open: 0");
        EXPECT_TRUE(form.tvwConnects.entries().empty());
        EXPECT_FALSE(form.cmdSendEnabled.get());
        EXPECT_TRUE(form.txtNameEnabled.get());
        for (int s = 1; s <= carol.node->state().slotCount; ++s)
            EXPECT_EQ(carol.node->state().slotState(s), platform::kStateClosed) << s;
    }
    EXPECT_FALSE(tried.empty());
    EXPECT_EQ(carol.transcript().find("Carol is Connected"), std::string::npos);
}

}  // namespace
}  // namespace qb::qttest
