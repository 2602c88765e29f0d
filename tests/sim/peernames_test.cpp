// A peer's name in the transcript as the lane delivers it, and the notices about text that
// reached a node on the plain wire as "?": only when such a node got it, once per node and text.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/lane.h"
#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

using Lines = std::vector<std::string>;

// The transcript's lines that hold part.
Lines linesWith(const std::string& transcript, const std::string& part) {
    Lines out;
    std::size_t at = 0;
    while (at < transcript.size()) {
        std::size_t end = transcript.find("\r\n", at);
        if (end == std::string::npos) end = transcript.size();
        const std::string line = transcript.substr(at, end - at);
        if (line.find(part) != std::string::npos) out.push_back(line);
        at = end + 2;
    }
    return out;
}

const std::string basil = "\u0392\u03b1\u03c3\u03af\u03bb\u03b7\u03c2 Bob";  // Βασίλης Bob
const std::string anna = "\u0386\u03bd\u03bd\u03b1";                         // Άννα

TEST(PeerNames, TheConnectedLineTakesTheNameTheLaneDelivers) {
    struct Case {
        const char* what;
        std::string bobName;
        bool annOffers, bobOffers;
        std::string annSees;  // Ann's line for Bob
        std::string bobSees;  // Bob's line for Ann
    };
    const Case cases[] = {
        {"both on the lane", basil, true, true, basil, anna},
        {"Bob on the plain wire", basil, true, false, "??????? Bob", "????"},
        {"Ann on the plain wire", basil, false, true, "??????? Bob", "????"},
        {"a name with a question mark of its own", "Who? Bob", true, true, "Who? Bob", anna},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        Host& ann = w.addHost("10.0.0.1", anna, {}, c.annOffers);
        Host& bob = w.addHost("10.0.0.2", c.bobName, {}, c.bobOffers);
        bob.st().welcomeMessage = "Welcome to Bob's node.";
        ann.st().loggingEnabled = -1;
        ann.form().ChkIPs = 1;
        w.connect(ann, bob);
        EXPECT_EQ(linesWith(ann.transcript(), " is Connected"), Lines{c.annSees + " is Connected"});
        EXPECT_EQ(linesWith(bob.transcript(), " is Connected"), Lines{c.bobSees + " is Connected"});
        // Told before the welcome text that follows the introduction.
        EXPECT_LT(ann.transcript().find(" is Connected"),
                  ann.transcript().find("Welcome to Bob's node."));
        EXPECT_EQ(ann.form().lstLogging.items(), Lines{c.annSees + "(10.0.0.2) Connected."});
    }
}

// A peer on the plain wire whose name has a "?": its bytes are the plain wire's, nothing new,
// and its line comes when it says anything else, when it goes, or after a while of silence.
TEST(PeerNames, APlainPeerWithAQuestionMarkIsToldWithoutTheLane) {
    struct Case {
        const char* what;
        std::string then;  // what the peer sends after its introduction; empty: nothing
        bool closes;
        Lines told;  // Ann's lines of Eve, in order
    };
    const Case cases[] = {
        {"it answers the welcome", "welcome,null", false, {"Eve? is Connected"}},
        {"it chats", "print,hi", false, {"Eve? is Connected", "Eve?: hi"}},
        {"it goes", "", true, {"Eve? is Connected", "Eve? Disconnected."}},
        {"it says nothing", "", false, {"Eve? is Connected"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        Host& ann = w.addHost("10.0.0.1", "Ann");
        ann.st().welcomeMessage = "Hello";
        RawPeer eve{w, "10.0.0.9", "Eve?"};
        eve.sock->connect(ann.ip, ann.st().connectionPort);
        w.run(1000);
        eve.send("myInfo,Eve?,10.0.0.9,yes,0,null");
        w.run(1000);
        // What Ann sends it is what it always sent.
        EXPECT_EQ(eve.take(), (Lines{"myInfo,Ann,10.0.0.1,yes,0,null", "welcome,qblane1"}));
        if (!c.then.empty()) eve.send(c.then);
        if (c.closes) eve.sock->close();
        w.run(10'000);
        EXPECT_EQ(linesWith(ann.transcript(), "Eve"), c.told);
        if (c.then == "welcome,null") {
            EXPECT_EQ(eve.take(), Lines{"printWelcome,Hello"});
        }
    }
}

const std::string notSentName = "These characters of the name cannot be sent to ";
const std::string notSentWelcome = "These characters of the welcome text cannot be sent to ";
const std::string notOffered = "These shared files are not offered to ";

// Ann's name, welcome text and one shared file are beyond the code page. Lane peers come and
// go, the welcome text changes and the share is read again: nothing is said. Each plain node is
// told of once, for each text and file it got or was not offered.
TEST(PlainNotices, OnlyForANodeOnThePlainWireOncePerNodeAndText) {
    World w;
    Host& ann = w.addHost("10.0.0.1", "\u041a\u043e\u0442");  // Кот
    ann.st().welcomeMessage = "\u041f\u0440\u0438\u0432\u0435\u0442";
    std::ofstream(ann.share / "\u03b1.txt") << "a";
    std::ofstream(ann.share / "plain.txt") << "p";
    ann.node->setShareFolder(ann.share.string());
    Host& lea = w.addHost("10.0.0.2", "Lea");
    w.connect(lea, ann);
    ann.node->frmWelcome().txtWelcome = "\u0394 new";
    ann.node->frmWelcome_Done();
    ann.node->setShareFolder(ann.share.string());
    lea.select("\u041a\u043e\u0442");
    lea.node->Command1_Click();
    w.run();
    EXPECT_EQ(lea.form().lstFiles.count(), 2);
    EXPECT_EQ(linesWith(ann.transcript(), "These "), Lines{});

    Host& pat = w.addHost("10.0.0.3", "Pat", {}, false);
    Host& quin = w.addHost("10.0.0.4", "Quin", {}, false);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (Host* plain : {&pat, &quin}) {
            w.connect(*plain, ann);
            plain->select("???");
            plain->node->Command1_Click();
            w.run();
            EXPECT_EQ(plain->form().lstFiles.items(), Lines{"plain.txt"});
        }
        ann.node->setShareFolder(ann.share.string());
        w.run();
        // Pat and Quin, each once, however often they connect and ask.
        for (const std::string who : {"Pat", "Quin"}) {
            EXPECT_EQ(linesWith(ann.transcript(), notSentName + who),
                      Lines{notSentName + who +
                            ", which speaks only the plain wire, and went to it as \"?\": "
                            "\u041a \u043e \u0442"});
            EXPECT_EQ(linesWith(ann.transcript(), notSentWelcome + who),
                      Lines{notSentWelcome + who +
                            ", which speaks only the plain wire, and went to it as \"?\": \u0394"});
            EXPECT_EQ(linesWith(ann.transcript(), notOffered + who),
                      Lines{notOffered + who +
                            ", which speaks only the plain wire, because the windows-1252 code "
                            "page cannot hold their names: \u03b1.txt"});
        }
        EXPECT_EQ(linesWith(ann.transcript(), "These ").size(), 6u) << ann.transcript();
        for (Host* plain : {&pat, &quin}) {
            plain->select("???");
            plain->node->cmdDrop_Click();
            while (plain->view.pendingQuestions() > 0) plain->view.answer(true);
            w.run();
        }
    }
    // A new welcome text is a new text to tell of.
    ann.node->frmWelcome().txtWelcome = "\u0394\u03b5";
    ann.node->frmWelcome_Done();
    w.connect(pat, ann);
    EXPECT_EQ(linesWith(ann.transcript(), notSentWelcome + "Pat").size(), 2u);
}

}  // namespace
}  // namespace qb::sharingtest
