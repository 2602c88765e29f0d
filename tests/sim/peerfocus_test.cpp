// What a peer's event does to the page and the keyboard while the user is elsewhere: the page
// stays, the keys stay where the user types, and the lines wait counted on the chat tab. The
// user's own actions move the focus as they always have.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/connections.h"
#include "sim/rawpeer.h"
#include "sim/simworld.h"

namespace qb::sim {
namespace {

// Ann, and Eve: a program on the plain wire whose every message the test writes.
struct Scene {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    RawPeer eve{world.network, "10.0.0.9"};

    void connect() {
        eve.connect(ann.ip());
        world.run(1000);  // past the check
    }
    void introduce() {
        eve.send("myInfo,Eve,10.0.0.9,yes,0,null");
        world.run(1000);
    }
    void say(const std::string& message) {
        eve.send(message);
        world.run(1000);
    }
};

struct PeerEvent {
    const char* what;
    std::function<void(Scene&)> before;  // with the user on the chat page
    std::function<void(Scene&)> happen;
    int lines;  // transcript lines it adds
};

const std::vector<PeerEvent>& peerEvents() {
    static const std::vector<PeerEvent> events = {
        {"a peer connects and is checked", [](Scene&) {}, [](Scene& s) { s.connect(); }, 1},
        {"a peer introduces itself", [](Scene& s) { s.connect(); }, [](Scene& s) { s.introduce(); },
         1},
        {"a chat line",
         [](Scene& s) {
             s.connect();
             s.introduce();
         },
         [](Scene& s) { s.say("print,hello"); }, 1},
        {"a welcome text of two lines",
         [](Scene& s) {
             s.connect();
             s.introduce();
         },
         // Its two lines, behind the line that says whose it is.
         [](Scene& s) { s.say("printWelcome,Hi\r\nthere"); }, 3},
        {"the peer leaves",
         [](Scene& s) {
             s.connect();
             s.introduce();
         },
         [](Scene& s) {
             s.eve.close();
             s.world.run(1000);
         },
         1},
        {"a peer that never introduces itself is let go", [](Scene& s) { s.connect(); },
         [](Scene& s) { s.world.run(core::introductionWaitMs); }, 1},
        {"a peer that never introduced itself leaves", [](Scene& s) { s.connect(); },
         [](Scene& s) {
             s.eve.close();
             s.world.run(1000);
         },
         2},
    };
    return events;
}

// Where the user is when the event comes.
struct Place {
    const char* what;
    int page;
    const char* typingIn;  // the text entry that has the keys, or ""
    bool chatEntryTakesFocus;
};

constexpr Place places[] = {
    {"reads the chat page", 0, "", true},
    {"types a folder path on the Download page", 1, "Dir1", false},
    {"looks at the Share/Upload page", 2, "", false},
    {"types a name on the Settings/Log page", 3, "txtName", false},
};

TEST(PeerFocus, APeersEventKeepsThePageAndTheKeysAndCountsItsLines) {
    for (const PeerEvent& e : peerEvents()) {
        for (const Place& p : places) {
            SCOPED_TRACE(std::string(e.what) + " while the user " + p.what);
            Scene s;
            e.before(s);
            s.ann.form().SSTab1 = p.page;
            if (*p.typingIn) s.ann.view.typeIn(p.typingIn);
            s.ann.view.clear();
            const auto shownLines = [&] {
                return core::Transcript::linesIn(s.ann.form().txtOutput.text());
            };
            const std::size_t linesBefore = shownLines();

            e.happen(s);
            ASSERT_EQ(shownLines(), linesBefore + static_cast<std::size_t>(e.lines));
            EXPECT_EQ(s.ann.form().SSTab1.get(), p.page);
            if (p.chatEntryTakesFocus)
                EXPECT_EQ(s.ann.view.lastFocus(), "txtSend");
            else
                EXPECT_TRUE(s.ann.view.focusHistory().empty());
            EXPECT_EQ(s.ann.form().unreadLines.get(), p.page == 0 ? 0 : e.lines);

            // The lines are seen with the page.
            s.ann.form().SSTab1 = 0;
            EXPECT_EQ(s.ann.form().unreadLines.get(), 0);
        }
    }
}

TEST(PeerFocus, LinesComingOnTopOfUnreadOnesAddToTheCount) {
    Scene s;
    s.connect();
    s.introduce();
    s.ann.form().SSTab1 = 1;
    for (int i = 0; i < 3; ++i) s.say("print,line " + std::to_string(i));
    EXPECT_EQ(s.ann.form().unreadLines.get(), 3);
    // Another page that is not the chat page: still unread.
    s.ann.form().SSTab1 = 3;
    s.say("print,one more");
    EXPECT_EQ(s.ann.form().unreadLines.get(), 4);
    s.ann.form().SSTab1 = 0;
    s.say("print,read at once");
    EXPECT_EQ(s.ann.form().unreadLines.get(), 0);
}

// The user's own actions, each done from where the user does it, while another text entry
// held the keys a moment before: their focus steps go to the chat entry as they always have.
TEST(PeerFocus, TheUsersOwnActionsKeepTheirFocusSteps) {
    struct Action {
        const char* what;
        int page;
        const char* typingIn;
        std::function<void(SimWorld&, SimNode& ann, SimNode& bob)> act;
        int pageAfter;
    };
    const std::vector<Action> actions = {
        {"Enter in the chat entry", 0, "txtSend",
         [](SimWorld&, SimNode& ann, SimNode&) {
             ann.form().txtSend = "hi";
             ann.node.txtSend_KeyPress(13);
         },
         0},
        {"a connect to a node already connected, from the Download page", 1, "txtConnection",
         [](SimWorld& w, SimNode& ann, SimNode& bob) {
             ann.node.frmConnect().txtConnection = bob.ip();
             ann.node.cmdConnectTo_Click();
             w.run(SimWorld::handshakeMs);
         },
         1},
        {"a connect to a new node, from the Download page", 1, "txtConnection",
         [](SimWorld& w, SimNode& ann, SimNode&) {
             SimNode& cy = w.add("Cy");
             ann.node.frmConnect().txtConnection = cy.ip();
             ann.node.cmdConnectTo_Click();
             w.run(SimWorld::handshakeMs);
         },
         0},
        {"a drop answered Yes", 0, "",
         [](SimWorld& w, SimNode& ann, SimNode&) {
             ASSERT_TRUE(ann.select("Bob"));
             ann.node.cmdDrop_Click();
             ann.view.answer(true);
             w.run(SimWorld::handshakeMs);
         },
         0},
    };
    for (const Action& a : actions) {
        SCOPED_TRACE(a.what);
        SimWorld world;
        SimNode& ann = world.add("Ann");
        SimNode& bob = world.add("Bob");
        world.connect(ann, bob);
        ann.form().SSTab1 = a.page;
        if (*a.typingIn) ann.view.typeIn(a.typingIn);
        ann.view.clear();
        a.act(world, ann, bob);
        EXPECT_EQ(ann.view.lastFocus(), "txtSend");
        EXPECT_EQ(ann.form().SSTab1.get(), a.pageAfter);
    }
}

}  // namespace
}  // namespace qb::sim
