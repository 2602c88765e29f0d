// The port dialog: the port in force, "Set" for a whole number from 1 to 32767 only, "Use
// Default" at once, "Cancel" without reading the box.

#include "records/connectionport.h"

#include <gtest/gtest.h>

#include "unit/records/recordsnode.h"

namespace qb::recordstest {
namespace {

TEST(PortEntry, TakesOnlyAWholeNumberFrom1To32767) {
    struct Case {
        std::string text;
        std::optional<int> port;
    };
    // An empty pair of braces means no port. Blanks around the number are dropped and leading
    // zeros are read as decimal, so "007" is 7, but a sign, a blank inside, a fraction, an
    // exponent or a hexadecimal form is refused.
    const std::vector<Case> cases = {
        {"2001", 2001}, {"1", 1},       {"32767", 32767}, {"  2345\t", 2345}, {"007", 7},
        {"", {}},       {"   ", {}},    {"0", {}},        {"-1", {}},         {"32768", {}},
        {"99999", {}},  {"20 01", {}},  {"2001x", {}},    {"abc", {}},        {"+2001", {}},
        {"0x7d1", {}},  {"2001.0", {}}, {"1e3", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(records::ConnectionPort::parsePort(c.text), c.port);
    }
}

class PortDialog : public ::testing::Test {
protected:
    void SetUp() override { n.start(); }
    // Returns a reference to the node's own form, so assigning to txtPort stands for typing into
    // the open dialog.
    core::DefaultPortForm& dlg() { return n.node->frmDefaultPort(); }
    RecordsNode n;
};

TEST_F(PortDialog, OpensWithThePortInForceAndSetTakesTheNewOne) {
    n.node->mnuPort_Click();
    EXPECT_TRUE(dlg().visible.get());
    EXPECT_EQ(dlg().txtPort.get(), "2001");
    dlg().txtPort = " 2345 ";
    n.node->frmDefaultPort_cmdOK_Click();
    EXPECT_EQ(n.st().connectionPort, 2345);
    EXPECT_FALSE(dlg().visible.get());
    // When the new port takes effect, each way.
    EXPECT_EQ(n.node->frmMain().statusMessage.get(),
              "Port 2345 is used for connecting out from now on; this node listens on it from "
              "its next start, once the preferences are saved.");
    n.node->mnuPort_Click();
    EXPECT_EQ(dlg().txtPort.get(), "2345");
    // The same port again: nothing changes, nothing is said.
    n.node->frmMain().statusMessage = "";
    n.node->frmDefaultPort_cmdOK_Click();
    EXPECT_EQ(n.node->frmMain().statusMessage.get(), "");
}

TEST_F(PortDialog, SetRefusesWhatIsNoPortAndKeepsThePortAndTheDialog) {
    for (const char* text : {"", "abc", "0", "-5", "40000", "70000"}) {
        SCOPED_TRACE(text);
        // Boxes from the pass before are cleared, so exactly one message per refused text is
        // expected. Opening the dialog again works although the refusal left it visible.
        n.view.clear();
        n.node->mnuPort_Click();
        dlg().txtPort = text;
        n.node->frmDefaultPort_cmdOK_Click();
        EXPECT_EQ(n.st().connectionPort, 2001);
        EXPECT_TRUE(dlg().visible.get());
        EXPECT_EQ(n.boxes(), std::vector<std::string>{
                                 "The port must be a whole number from 1 to 32767. The port "
                                 "stays 2001."});
    }
}

TEST_F(PortDialog, UseDefaultActsAtOnceAndCancelDoesNotUndoIt) {
    // The port is set directly to something other than the default, so that the change back to
    // 2001 can be seen.
    n.st().connectionPort = 3000;
    n.node->mnuPort_Click();
    dlg().txtPort = "4000";
    n.node->frmDefaultPort_Command1_Click();
    EXPECT_EQ(n.st().connectionPort, 2001);
    EXPECT_EQ(dlg().txtPort.get(), "2001");
    EXPECT_TRUE(dlg().visible.get());
    // A new text is typed before "Cancel" to show that it is neither taken nor complained about,
    // and that the default set before stays.
    dlg().txtPort = "4000";
    n.node->frmDefaultPort_cmdCancel_Click();
    EXPECT_EQ(n.st().connectionPort, 2001);
    EXPECT_FALSE(dlg().visible.get());
}

TEST_F(PortDialog, ANewPortIsUsedByTheNextConnectionAndByTheListenerAfterARestart) {
    // A second host listens on the new port only. A request arriving there proves that the
    // outgoing connection used 2345 and not 2001.
    auto other = n.network.host("10.0.0.2");
    auto listener = other->createSocket();
    bool asked = false;
    listener->onConnectionRequest = [&](platform::RequestId) { asked = true; };
    listener->setLocalPort(2345);
    ASSERT_TRUE(listener->listen());

    n.node->mnuPort_Click();
    n.node->frmDefaultPort().txtPort = "2345";
    n.node->frmDefaultPort_cmdOK_Click();
    n.node->cmdConnect_Click("10.0.0.2");
    // The simulated network has to run before the request can be seen on the other host.
    n.run();
    EXPECT_TRUE(asked);

    // The listener keeps its port until the saved port is loaded at the next start.
    n.node->cmdSave_Click();
    n.start();
    EXPECT_EQ(n.st().connectionPort, 2345);
    // The direction is now reversed: the other host calls this node on 2345, which connects only
    // if the restarted node listens there.
    auto probe = other->createSocket();
    probe->connect("10.0.0.1", 2345);
    n.run();
    EXPECT_EQ(probe->state(), platform::kStateConnected);
}

}  // namespace
}  // namespace qb::recordstest
