// Names and search texts a node passes on between its peers: no control character goes on,
// whichever wire it came on, and no plain peer ever reads a NUL from the node; a search too
// short for the node's own user is neither answered nor passed on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sharing/search.h"
#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

const std::string replaced = "\xef\xbf\xbd";  // U+FFFD in UTF-8

// Bob with a lane peer, Eve, and two plain peers, Pat and Quy, a lane peer Lu.
class PassedOn : public ::testing::Test {
protected:
    void SetUp() override {
        bob.put("share", "abc.txt", "x");
        bob.put("share", "other.doc", "y");
        eve.join(bob);
        lu.join(bob);
        pat.connectTo(bob);
        quy.connectTo(bob);
        w.run();
        takeAll();
    }
    void takeAll() {
        eve.take();
        lu.take();
        pat.take();
        quy.take();
    }
    static std::string joined(const Lines& reads) {
        std::string all;
        for (const auto& r : reads) all += r;
        return all;
    }
    World w;
    Host& bob = w.addHost("10.0.0.2", "Bob");
    LanePeer eve{w, "10.0.0.9", "Eve"};
    LanePeer lu{w, "10.0.0.8", "Lu"};
    RawPeer pat{w, "10.0.0.7", "Pat"};
    RawPeer quy{w, "10.0.0.6", "Quy"};
};

TEST_F(PassedOn, ALanePeersNameLosesItsControlCharactersWhereItEnters) {
    // Eve gives her name once more, framed, with a NUL, a line break and a DEL in it.
    eve.send("myInfo,E\0v\ne\x7f,10.0.0.9,yes,0,null"s);
    w.runUntil([] { return false; }, 1000);
    const std::string seen = "E" + replaced + "v" + replaced + "e" + replaced;
    EXPECT_TRUE(bob.form().tvwConnects.contains(seen + "10.0.0.9"));
    // The plain peers read it in their code page, "?" for each; Lu in UTF-8.
    const std::string toPat = joined(pat.take());
    EXPECT_NE(toPat.find("E?v?e?,10.0.0.9,"), std::string::npos) << toPat;
    EXPECT_EQ(toPat.find('\0'), std::string::npos);
    EXPECT_NE(joined(quy.take()).find("E?v?e?,10.0.0.9,"), std::string::npos);
    const std::string toLu = joined(lu.take());
    EXPECT_NE(toLu.find(seen + ",10.0.0.9,"), std::string::npos);
}

TEST_F(PassedOn, ASearchsTextAndPathLoseTheirControlCharacters) {
    struct Case {
        const char* what;
        bool fromLane;
        std::string search;    // after "searchFor,"
        std::string plainOut;  // what the other plain peer reads, after "searchFor,"
    };
    const Case cases[] = {
        {"a NUL in a lane peer's text", true, "ab\0c,Eve,10.0.0.9,null"s,
         "ab?c,Bob,10.0.0.2,Eve,10.0.0.9,null"},
        {"control characters in a lane peer's path", true, "abd,E\x01ve,10.0.0.9,X\0,1.2.3.4,null"s,
         "abd,Bob,10.0.0.2,E?ve,10.0.0.9,X?,1.2.3.4,null"},
        {"a NUL in a plain peer's text", false, "ab\0e,Pat,10.0.0.7,null"s,
         "ab?e,Bob,10.0.0.2,Pat,10.0.0.7,null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fromLane)
            eve.send("searchFor," + c.search);
        else
            pat.send("searchFor," + c.search);
        w.run();
        const std::string toQuy = joined(quy.take());
        EXPECT_EQ(toQuy, "searchFor," + c.plainOut);
        if (!c.fromLane) {
            EXPECT_EQ(joined(pat.take()).find('\0'), std::string::npos);
        }
        // On the lane the same, with U+FFFD where the plain peer reads "?".
        std::string laneOut = c.plainOut;
        for (auto at = laneOut.find('?'); at != std::string::npos; at = laneOut.find('?', at))
            laneOut.replace(at, 1, replaced);
        EXPECT_EQ(lu.take(), Lines{"searchFor," + laneOut});
        takeAll();
    }
}

TEST_F(PassedOn, AnAnswerPassedBackLosesItsControlCharacters) {
    // Pat's search reaches Lu, whose answer names files and a node with control characters. A
    // name that holds U+FFFD is not one the plain peer's code page holds: it is left out.
    pat.send("searchFor,abz,Pat,10.0.0.7,null");
    w.run();
    takeAll();
    lu.send(
        "fileFound,Update your Quinbarrow*ab\0z.txt*abz.doc,L\x02u,10.0.0.8,Bob,10.0.0.2,"
        "Pat,10.0.0.7,null"s);
    w.run();
    EXPECT_EQ(pat.take(),
              Lines{"fileFound,Update your Quinbarrow*abz.doc,L?u,10.0.0.8,Pat,10.0.0.7,null"});
}

TEST_F(PassedOn, ASearchShorterThanTheUsersOwnIsNeitherAnsweredNorPassedOn) {
    const std::string e2 = "\xc3\xa9";  // é: two bytes on the lane, one on the plain wire
    struct Case {
        const char* what;
        std::string text;  // UTF-8; the plain peer sends its code page
        bool handled;
    };
    const Case cases[] = {
        {"empty", "", false},           {"one letter", "a", false},
        {"two letters", "ab", false},   {"two letters of four bytes", e2 + e2, false},
        {"three letters", "abc", true}, {"three letters beyond ASCII", e2 + e2 + e2, true},
    };
    for (const bool lane : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (lane ? " on the lane" : " on the plain wire"));
            if (lane) {
                eve.send("searchFor," + c.text + ",Eve,10.0.0.9,null");
            } else {
                std::string text = c.text;
                for (auto at = text.find(e2); at != std::string::npos; at = text.find(e2))
                    text.replace(at, 2, "\xe9");
                pat.send("searchFor," + text + ",Pat,10.0.0.7,null");
            }
            w.run();
            const std::string answered = lane ? joined(eve.take()) : joined(pat.take());
            EXPECT_EQ(answered.find("fileFound,") != std::string::npos, c.text == "abc");
            EXPECT_EQ(quy.take().empty(), !c.handled);
            EXPECT_EQ(lu.take().empty(), !c.handled);
            takeAll();
            w.advance(sharing::searchRepeatWindowMs);
        }
    }
    const std::string line =
        " sent a search shorter than 3 characters; such searches are "
        "neither answered nor passed on.";
    for (const char* who : {"Eve (10.0.0.9)", "Pat (10.0.0.7)"})
        EXPECT_NE(bob.transcript().find(who + line), std::string::npos) << who;
}

// A plain peer reads, byte for byte, what it read before names and searches were cleaned.
TEST_F(PassedOn, APlainPeerReadsTheSameBytesAsBefore) {
    bob.put("share", "w\xc3\xa9t.txt", "z");
    pat.send("searchFor,txt,Pat,10.0.0.7,null");
    w.run();
    EXPECT_EQ(pat.take(),
              Lines{"fileFound,Update your Quinbarrow*abc.txt*w\xe9t.txt,Bob,10.0.0.2,Pat,"
                    "10.0.0.7,null"});
    EXPECT_EQ(quy.take(), Lines{"searchFor,txt,Bob,10.0.0.2,Pat,10.0.0.7,null"});
    // A name with letters of the code page, and one as long as a file name may be.
    const std::string longName(255, 'n');
    for (const std::string& name : {"Ren\xe9"s, longName}) {
        RawPeer ren{w, "10.0.0.5", name};
        ren.connectTo(bob);
        ren.send("printWelcome,hi");
        w.run();
        const std::string got = joined(pat.take());
        EXPECT_NE(got.find("," + name + ",10.0.0.5,yes"), std::string::npos) << got;
        ren.sock->close();
        w.run();
        takeAll();
    }
}

}  // namespace
}  // namespace qb::sharingtest
