// Text on the plain wire in the node's code page: the names of the share folder as plain peers
// see them, files asked for by those names, the search's letters in either case, and what the
// user typed that the code page cannot hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

namespace fs = std::filesystem;

// The transcript's lines that begin with head.
std::vector<std::string> linesStartingWith(const std::string& transcript, const std::string& head) {
    std::vector<std::string> out;
    for (std::size_t at = transcript.find("\r\n" + head); at != std::string::npos;
         at = transcript.find("\r\n" + head, at + 2)) {
        const auto end = transcript.find("\r\n", at + 2);
        out.push_back(transcript.substr(at + 2, end == std::string::npos ? end : end - at - 2));
    }
    return out;
}

const std::string notSentHead =
    "These characters cannot be sent to nodes that speak only the plain wire and went to them as "
    "\"?\": ";

const std::string leftOutHead = "These shared files are not offered to";

TEST(CodePageSharing, NamesTravelInTheCodePageAndThoseItCannotHoldAreLeftOutAndNamed) {
    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann", core::CodePage(), false);
    Host& bob = w.addHost("10.0.0.2", "Bob");
    // On disk the names are UTF-8.
    for (const char* n :
         {"caf\xc3\xa9.txt", "plain.txt", "\xd0\x9f\xd1\x80\xd0\xb8.txt", "\xe6\x97\xa5.txt"})
        std::ofstream(bob.share / n) << "bytes of " << n;
    bob.node->setShareFolder(bob.share.string());
    // The node lists them all, for the lane; a plain peer is offered those the page holds.
    EXPECT_EQ(bob.form().File2.count(), 4);
    EXPECT_EQ(bob.form().File3.items(), bob.form().File2.items());
    // No node on the plain wire is there to be told of.
    EXPECT_EQ(linesStartingWith(bob.transcript(), leftOutHead).size(), 0u);

    // Asked for by its wire name, the file is found on disk and saved under its UTF-8 name.
    w.connect(ann, bob);
    ann.select("Bob");
    ann.node->Command1_Click();
    w.run();
    ASSERT_EQ(ann.form().lstFiles.items(),
              (std::vector<std::string>{"caf\xc3\xa9.txt", "plain.txt"}));
    // The plain node was not offered two of them: Bob is told, once.
    EXPECT_EQ(linesStartingWith(bob.transcript(), leftOutHead),
              std::vector<std::string>{
                  leftOutHead + " Ann, which speaks only the plain wire, because the windows-1252 "
                                "code page cannot hold their names: \xd0\x9f\xd1\x80\xd0\xb8.txt, "
                                "\xe6\x97\xa5.txt"});
    ann.form().lstFiles.select(0);
    ann.node->cmdRequestFile_Click();
    w.run();
    EXPECT_EQ(readFile(ann.down / "caf\xc3\xa9.txt"), "bytes of caf\xc3\xa9.txt");
    // The download folder's list shows the disk's names.
    EXPECT_EQ(ann.form().File1.items(), std::vector<std::string>{"caf\xc3\xa9.txt"});
    // The transcript is what the user reads: the wire name decoded.
    EXPECT_NE(ann.transcript().find("\r\nGetting caf\xc3\xa9.txt from Bob."), std::string::npos);
    // A reading of the share, and the node's next listing, tell nothing new.
    bob.node->setShareFolder(bob.share.string());
    ann.node->Command1_Click();
    w.run();
    EXPECT_EQ(linesStartingWith(bob.transcript(), leftOutHead).size(), 1u);
}

TEST(CodePageSharing, TheSearchComparesLettersOfTheCodePageWithoutRegardToCase) {
    struct Case {
        const char* codePage;
        const char* diskName;  // UTF-8
        const char* search;    // wire bytes
        bool found;
    };
    const Case cases[] = {
        {"windows-1252", "CAF\xc3\x89.txt", "caf\xe9", true},  // É finds é
        {"windows-1252", "caf\xc3\xa9.txt", "CAF\xc9", true},  // and é É
        {"windows-1252",
         "\xc5\xb8"
         "es.txt",
         "\xff"
         "es",
         true},                                                  // Ÿ, ÿ
        {"windows-1252", "\xc5\x92uvre.txt", "\x9cuvre", true},  // Œ, œ
        {"windows-1252", "caf\xc3\xa9.txt", "cafe", false},      // no accent is lost
        {"windows-1251", "\xd0\x9f\xd0\xa0\xd0\x98.txt", "\xef\xf0\xe8", true},  // ПРИ, при
        {"windows-1251", "\xd0\x81lka.txt", "\xb8lka", true},                    // Ё, ё
        {"iso-8859-2",
         "\xc5\x81\xc3\xb3"
         "d\xc5\xba.txt",
         "\xb3\xf3\x64\xbc", true},  // Łódź
        {"windows-1252", "Report.TXT", "report", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codePage) + " " + c.diskName);
        World w;
        Host& bob = w.addHost("10.0.0.2", "Bob", *core::CodePage::named(c.codePage));
        RawPeer eve{w, "10.0.0.9", "Eve"};
        eve.connectTo(bob);
        bob.put("share", c.diskName, "");
        ASSERT_EQ(bob.form().File2.count(), 1);
        const auto answer =
            eve.exchange(std::string("searchFor,") + c.search + ",Eve,10.0.0.9,null");
        if (c.found) {
            EXPECT_EQ(answer,
                      std::vector<std::string>{"fileFound,Update your Quinbarrow*" +
                                               bob.node->codePage().fromUtf8(c.diskName).bytes +
                                               ",Bob,10.0.0.2,Eve,10.0.0.9,null"});
        } else {
            EXPECT_TRUE(answer.empty());
        }
    }
}

TEST(CodePageTyping, WhatTheCodePageCannotHoldGoesAsAQuestionMarkAndIsNamedOncePerSet) {
    World w;
    Host& bob = w.addHost("10.0.0.2", "Bob");
    RawPeer eve{w, "10.0.0.9", "Eve"};
    eve.connectTo(bob);
    const std::string head = notSentHead;
    // As the chat box reports them: "ж é" typed, "ж" not held, and a plain peer gets "?".
    struct Step {
        std::string typed;       // the chat box's text, UTF-8
        std::string wire;        // what the plain peer reads
        std::u32string notHeld;  // what the box said it could not hold
        std::size_t notices;     // lines naming characters so far
    };
    const Step steps[] = {
        {"\xd0\xb6 \xc3\xa9", "? \xe9", U"\u0436", 1},
        {"\xd0\xb6", "?", U"\u0436", 1},                 // the same set again: said already
        {"plain", "plain", U"", 1},                      // all held
        {"\xd1\x88\xd0\xb6", "??", U"\u0448\u0436", 2},  // another set
        {"\xd0\xb6 \xc3\xa9", "? \xe9", U"\u0436", 2},   // a set named before is not named again
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed);
        bob.node->textNotHeld("txtSend", s.notHeld);
        bob.form().txtSend = s.typed;
        bob.node->cmdSend_Click();
        w.run();
        EXPECT_EQ(eve.take(), std::vector<std::string>{"print," + s.wire});
        EXPECT_EQ(linesStartingWith(bob.transcript(), head).size(), s.notices);
    }
    EXPECT_EQ(linesStartingWith(bob.transcript(), head).front(), head + "\xd0\xb6");
    EXPECT_EQ(linesStartingWith(bob.transcript(), head)[1], head + "\xd1\x88 \xd0\xb6");
    // What the node itself said shows as the user typed it.
    EXPECT_NE(bob.transcript().find("\r\nMe: \xd0\xb6 \xc3\xa9"), std::string::npos);
}

// A chat line or a search reaches a lane peer whole: the notice is for text a plain peer got.
TEST(CodePageTyping, OnlyAPlainPeerMakesTheNodeNameWhatItCouldNotSend) {
    struct Case {
        const char* peers;
        bool annOnLane;
        bool withPlainPeer;
        std::size_t notices;  // for the chat line and the search together
    };
    const Case cases[] = {
        {"a lane peer only", true, false, 0},
        {"a plain node", false, false, 2},
        {"a lane peer and a plain one", true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peers);
        World w;
        Host& ann = w.addHost("10.0.0.1", "Ann", core::CodePage(), c.annOnLane);
        Host& bob = w.addHost("10.0.0.2", "Bob");
        w.connect(ann, bob);
        std::optional<RawPeer> eve;
        if (c.withPlainPeer) {
            eve.emplace(w, "10.0.0.9", "Eve");
            eve->connectTo(bob);
        }
        w.run();
        bob.node->textNotHeld("txtSend", U"\u0436");
        bob.form().txtSend = "\xd0\xb6 chat";
        bob.node->cmdSend_Click();
        bob.node->textNotHeld("txtSearch", U"\u0448");
        bob.node->frmConnect().txtSearch =
            "\xd1\x88"
            "ar";
        bob.node->cmdSearch_Click();
        w.run();
        EXPECT_NE(ann.transcript().find(c.annOnLane ? "\r\nBob: \xd0\xb6 chat" : "\r\nBob: ? chat"),
                  std::string::npos)
            << ann.transcript();
        EXPECT_EQ(linesStartingWith(bob.transcript(), notSentHead).size(), c.notices)
            << bob.transcript();
    }
}

}  // namespace
}  // namespace qb::sharingtest
