// The search passed through the network and the answers passed back along its path.

#include "sharing/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

// --- One node against peers played by hand -----------------------------------------------

class SearchAgainstRawPeers : public ::testing::Test {
protected:
    void SetUp() override {
        eve.connectTo(bob);
        ann.connectTo(bob);
    }
    void from(RawPeer& p, const std::string& m) {
        p.send(m);
        w.run();
    }
    World w;
    Host& bob = w.addHost("10.0.0.2", "Bob");
    RawPeer eve{w, "10.0.0.9", "Eve"};
    RawPeer ann{w, "10.0.0.7", "Ann"};
};

TEST_F(SearchAgainstRawPeers, AnswersWithItsMatchesAndPassesTheSearchOn) {
    for (const char* n : {"Report.doc", "prepare.txt", "rp.txt"}) bob.put("share", n, "");
    // The address Eve gives for herself is replaced by the one Bob sees.
    from(eve, "searchFor,rep,Eve,192.168.1.1,null");
    EXPECT_EQ(eve.take(), std::vector<std::string>{"fileFound,Update your Quinbarrow*prepare.txt"
                                                   "*Report.doc,Bob,10.0.0.2,Eve,10.0.0.9,null"});
    EXPECT_EQ(ann.take(), std::vector<std::string>{"searchFor,rep,Bob,10.0.0.2,Eve,10.0.0.9,null"});
}

TEST_F(SearchAgainstRawPeers, WithoutMatchesOrSharingItOnlyPassesTheSearchOn) {
    bob.put("share", "Report.doc", "");
    from(eve, "searchFor,zzz,Eve,10.0.0.9,null");
    EXPECT_TRUE(eve.take().empty());
    EXPECT_EQ(ann.take().size(), 1u);
    bob.form().optShare = 1;
    from(eve, "searchFor,rep,Eve,10.0.0.9,null");
    EXPECT_TRUE(eve.take().empty());
    EXPECT_EQ(ann.take(), std::vector<std::string>{"searchFor,rep,Bob,10.0.0.2,Eve,10.0.0.9,null"});
}

TEST_F(SearchAgainstRawPeers, DropsASearchThatHasPassedItOrIsTooLong) {
    bob.put("share", "Report.doc", "");
    auto path = [](int pairs) {
        std::string p;
        for (int i = 0; i < pairs; ++i)
            p += ",N" + std::to_string(i) + ",10.1.0." + std::to_string(i);
        return p;
    };
    struct Case {
        std::string message;
        bool handled;
    };
    const std::vector<Case> cases = {
        {"searchFor,rep,Eve,10.0.0.9,Bob,10.0.0.2,Cy,10.0.0.3,null", false},
        {"searchFor,rep,Eve,10.0.0.9" + path(sharing::searchPathPairsMax - 1) + ",null", true},
        {"searchFor,rep,Eve,10.0.0.9" + path(sharing::searchPathPairsMax) + ",null", false},
        {"searchFor,rep,Eve,10.0.0.9,Cy", false},
        {"searchFor,rep,Eve", false},
    };
    for (const auto& c : cases) {
        from(eve, c.message);
        EXPECT_EQ(eve.take().size(), c.handled ? 1u : 0u) << c.message;
        EXPECT_EQ(ann.take().size(), c.handled ? 1u : 0u) << c.message;
    }
}

TEST_F(SearchAgainstRawPeers, HandlesASearchOnceUntilItsUserAsksAgain) {
    bob.put("share", "Report.doc", "");
    struct Step {
        RawPeer* from;
        std::string message;
        std::int64_t afterMs;  // virtual time let pass before it is sent
        bool handled;          // answered to the sender and passed on to the other peer
    };
    const std::vector<Step> steps = {
        {&eve, "searchFor,rep,Eve,10.0.0.9,null", 0, true},
        // The same search by another way (Ann has it from Eve): a second copy.
        {&ann, "searchFor,rep,Ann,10.0.0.7,Eve,10.0.0.9,null", 0, false},
        // Eve's user asks again: it comes the way the handled copy came.
        {&eve, "searchFor,rep,Eve,10.0.0.9,null", 0, true},
        {&ann, "searchFor,rep,Ann,10.0.0.7,Eve,10.0.0.9,null", 0, false},
        // Another text, or another starting node, is another search.
        {&eve, "searchFor,port,Eve,10.0.0.9,null", 0, true},
        {&ann, "searchFor,rep,Ann,10.0.0.7,Di,10.0.0.5,null", 0, true},
        // From the neighbour of the handled copy along another path: soon after, a second
        // copy (Ann passes on every copy she gets); a while later, Di's user asking again
        // while a node further back took another copy first.
        {&ann, "searchFor,rep,Ann,10.0.0.7,Cy,10.0.0.3,Di,10.0.0.5,null", 0, false},
        {&ann, "searchFor,rep,Ann,10.0.0.7,Cy,10.0.0.3,Di,10.0.0.5,null",
         sharing::searchAskedAgainAfterMs, true},
        {&eve, "searchFor,rep,Eve,10.0.0.9,Di,10.0.0.5,null", 0, false},
        // Once the window has passed, any way is the first.
        {&ann, "searchFor,port,Ann,10.0.0.7,Eve,10.0.0.9,null", sharing::searchRepeatWindowMs,
         true},
    };
    for (const auto& k : steps) {
        w.advance(k.afterMs);
        from(*k.from, k.message);
        RawPeer& other = k.from == &eve ? ann : eve;
        EXPECT_EQ(k.from->take().size(), k.handled ? 1u : 0u) << k.message;
        EXPECT_EQ(other.take().size(), k.handled ? 1u : 0u) << k.message;
    }
}

TEST_F(SearchAgainstRawPeers, RemembersTheNewestSearchesAndForgetsTheOldest) {
    // More searches than the node remembers, all within the window, in one burst.
    std::string burst;
    for (std::size_t i = 0; i <= sharing::searchesRememberedMax; ++i)
        burst += "searchFor,sx" + std::to_string(i) + ",Eve,10.0.0.9,null";
    from(eve, burst);
    std::size_t passedOn = 0;
    for (const auto& read : ann.take())
        for (auto at = read.find("searchFor,"); at != std::string::npos;
             at = read.find("searchFor,", at + 1))
            ++passedOn;
    EXPECT_EQ(passedOn, sharing::searchesRememberedMax + 1);
    // Second copies by way of Ann: the newest and the second oldest are known, the oldest
    // has been forgotten and is handled as new (passed on to Eve).
    const std::string last = std::to_string(sharing::searchesRememberedMax);
    struct Case {
        std::string text;
        bool handled;
    };
    for (const auto& c : std::vector<Case>{{"sx" + last, false}, {"sx1", false}, {"sx0", true}}) {
        from(ann, "searchFor," + c.text + ",Ann,10.0.0.7,Eve,10.0.0.9,null");
        EXPECT_EQ(eve.take().size(), c.handled ? 1u : 0u) << c.text;
    }
}

TEST_F(SearchAgainstRawPeers, RefusesASearchLongerThanItsBoundsAndSaysSoOncePerPeer) {
    bob.put("share", "Report.doc", "");
    const std::string x252(sharing::searchTextBytesMax - 3, 'x');
    const std::string tooLong(sharing::searchPathFieldBytesMax + 1, 'x');
    const std::string x255(sharing::searchPathFieldBytesMax, 'x');
    std::string longestPath = x255 + "," + x255;
    for (int i = 1; i < sharing::searchPathPairsMax; ++i) longestPath += "," + x255 + "," + x255;
    struct Case {
        RawPeer* from;
        std::string message;
        bool passedOn, answered;
    };
    const std::vector<Case> cases = {
        {&eve, "searchFor,rep" + x252 + ",Eve,10.0.0.9,null", true, false},
        {&eve, "searchFor,repx" + x252 + ",Eve,10.0.0.9,null", false, false},
        {&eve, "searchFor,rep" + x252 + "," + longestPath + ",null", true, false},
        {&eve, "searchFor,rep," + tooLong + ",10.0.0.9,null", false, false},
        {&eve, "searchFor,rep,Eve,10.0.0.9," + tooLong + ",10.0.0.5,null", false, false},
        {&eve, "searchFor,rep,Eve,10.0.0.9,Di," + tooLong + ",null", false, false},
        {&ann, "searchFor,repx" + x252 + ",Ann,10.0.0.7,null", false, false},
        {&ann, "searchFor,repo,Ann,10.0.0.7," + tooLong.substr(1) + ",10.0.0.5,null", true, true},
    };
    for (const auto& c : cases) {
        from(*c.from, c.message);
        RawPeer& other = c.from == &eve ? ann : eve;
        EXPECT_EQ(c.from->take().size(), c.answered ? 1u : 0u) << c.message.substr(0, 40);
        EXPECT_EQ(other.take().size(), c.passedOn ? 1u : 0u) << c.message.substr(0, 40);
    }
    const std::string t = bob.transcript();
    for (const char* ip : {"10.0.0.9", "10.0.0.7"}) {
        const std::string line = std::string("Searches from ") + ip +
                                 " with a text, name or address longer than 255 bytes are neither "
                                 "passed on nor answered.";
        const auto at = t.find(line);
        EXPECT_NE(at, std::string::npos) << t;
        EXPECT_EQ(t.find(line, at + 1), std::string::npos) << t;
    }
}

TEST_F(SearchAgainstRawPeers, PassesSearchesOnlyToPeersThatHaveIntroducedThemselves) {
    RawPeer mute{w, "10.0.0.8", "Mute"};
    mute.sock->connect(bob.ip, bob.st().connectionPort);
    w.run(1000);
    mute.take();
    from(eve, "searchFor,abc,Eve,10.0.0.9,null");
    EXPECT_EQ(ann.take().size(), 1u);
    EXPECT_TRUE(mute.take().empty());
    mute.send("myInfo,Mute,10.0.0.8,yes,0,null");
    w.run(1000);
    mute.take();
    from(eve, "searchFor,abd,Eve,10.0.0.9,null");
    EXPECT_EQ(mute.take(),
              std::vector<std::string>{"searchFor,abd,Bob,10.0.0.2,Eve,10.0.0.9,null"});
}

TEST_F(SearchAgainstRawPeers, PassesAnAnswerBackAndDropsOneWithNowhereToGo) {
    from(ann,
         "fileFound,Update your Quinbarrow*x.txt,Cy,10.0.0.3,Bob,10.0.0.2,Eve,10.0.0.9,"
         "Zed,10.9.9.9,null");
    EXPECT_EQ(eve.take(), std::vector<std::string>{"fileFound,Update your Quinbarrow*x.txt,Cy,"
                                                   "10.0.0.3,Eve,10.0.0.9,Zed,10.9.9.9,null"});
    from(ann,
         "fileFound,Update your Quinbarrow*x.txt,Cy,10.0.0.3,Bob,10.0.0.2,Gone,10.0.0.66,"
         "null");
    EXPECT_TRUE(eve.take().empty());
    EXPECT_TRUE(ann.take().empty());
    EXPECT_EQ(bob.node->frmConnect().lstSearch.count(), 0);
}

TEST_F(SearchAgainstRawPeers, ListsTheResultsThatComeHome) {
    auto& c = bob.node->frmConnect();
    from(ann,
         "fileFound,Update your Quinbarrow*Report.doc*prepare.txt,Cy,10.0.0.3,Bob,10.0.0.2,"
         "null");
    from(eve, "fileFound,Update your Quinbarrow*z.txt,Di,10.0.0.5,Bob,10.0.0.2,null");
    EXPECT_EQ(c.lstSearch.items(),
              (std::vector<std::string>{"Report.doc\tCy\t10.0.0.3", "prepare.txt\tCy\t10.0.0.3",
                                        "z.txt\tDi\t10.0.0.5"}));
    EXPECT_EQ(c.lstSearchIP.items(),
              (std::vector<std::string>{"10.0.0.3", "10.0.0.3", "10.0.0.5"}));
    EXPECT_EQ(c.lstSearch.selected(), 2);
    EXPECT_EQ(c.lstSearchIP.selected(), 2);
    bob.node->lstSearch_Click(0);
    EXPECT_EQ(c.lstSearchIP.selected(), 0);
}

TEST_F(SearchAgainstRawPeers, ResultListsAreReadItemByItemAsCutResultGivesThem) {
    struct Case {
        std::string results;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"Update your Quinbarrow", {"Update your Quinbarrow"}},
        {"no head*a.txt", {"no head", "a.txt"}},
        {"Update your Quinbarrow*a**b*", {"a", "", "b", ""}},
        {"Update your Quinbarrow*a*Update your Quinbarrow*b", {"a", "b"}},
    };
    auto& c = bob.node->frmConnect();
    for (const auto& k : cases) {
        c.lstSearch.clear();
        from(ann, "fileFound," + k.results + ",Cy,10.0.0.3,Bob,10.0.0.2,null");
        std::vector<std::string> rows;
        for (const auto& item : c.lstSearch.items())
            rows.push_back(item.substr(0, item.find('\t')));
        EXPECT_EQ(rows, k.rows) << k.results;
    }
}

TEST_F(SearchAgainstRawPeers, TheUserStartsASearchOnEveryConnection) {
    auto& c = bob.node->frmConnect();
    struct Case {
        std::string text;
        std::string box;  // empty: sent
    };
    const std::vector<Case> cases = {
        {"ab",
         "You must search for a string longer than 2 charactors.  Otherwise you could get back "
         "too many results."},
        {"\xe4\xf6",  // two letters of the code page
         "You must search for a string longer than 2 charactors.  Otherwise "
         "you could get back too many results."},
        {"a,bc", "A search can not include a comma."},
        {std::string(sharing::searchTextBytesMax + 1, 'a'),
         "A search can not be longer than 255 characters."},
        // The bound is in bytes: 128 letters of two bytes each are over it.
        {[] {
             std::string t;
             for (int i = 0; i < 128; ++i) t += "\xd0\xb6";
             return t;
         }(),
         "A search can not be longer than 255 bytes: its 128 characters take 256 bytes as "
         "UTF-8."},
        {"abc", ""},
    };
    for (const auto& k : cases) {
        bob.view.clear();
        c.txtSearch = k.text;
        bob.node->cmdSearch_Click();
        w.run();
        const auto toEve = eve.take();
        const auto toAnn = ann.take();
        if (k.box.empty()) {
            EXPECT_TRUE(bob.boxes().empty());
            EXPECT_EQ(toEve, std::vector<std::string>{"searchFor,abc,Bob,10.0.0.2,null"});
            EXPECT_EQ(toAnn, toEve);
        } else {
            EXPECT_EQ(bob.boxes(), std::vector<std::string>{k.box}) << k.text;
            EXPECT_TRUE(toEve.empty() && toAnn.empty()) << k.text;
        }
    }
    c.txtSearch = "xyz";
    EXPECT_FALSE(bob.node->txtSearch_KeyPress('x'));
    EXPECT_TRUE(bob.node->txtSearch_KeyPress(13));
    w.run();
    EXPECT_EQ(eve.take().size(), 1u);
}

TEST_F(SearchAgainstRawPeers, SaysWhereTheLatestSearchWentAndMarksEachResultWithItsSearch) {
    auto& c = bob.node->frmConnect();
    auto ask = [&](const std::string& text) {
        c.txtSearch = text;
        bob.node->cmdSearch_Click();
        w.run();
    };
    auto answer = [&](RawPeer& p, const std::string& files) {
        from(p, "fileFound,Update your Quinbarrow*" + files + ",Cy,10.0.0.3,Bob,10.0.0.2,null");
    };
    EXPECT_EQ(c.searchedFor.get(), "");
    ask("rep");
    EXPECT_EQ(c.searchedFor.get(), "rep");
    EXPECT_EQ(c.searchSentTo.get(), 2);
    EXPECT_EQ(c.searchResults.get(), 0);
    answer(ann, "Report.doc*prepare.txt");
    EXPECT_EQ(c.searchResults.get(), 2);
    // A refused search sends nothing and leaves the latest one shown.
    ask("ab");
    EXPECT_EQ(c.searchedFor.get(), "rep");
    EXPECT_EQ(c.searchResults.get(), 2);

    ask("zip");
    EXPECT_EQ(c.searchSentTo.get(), 2);
    EXPECT_EQ(c.searchResults.get(), 0);
    // A late answer to the earlier search is listed and marked with it, but not counted for
    // the latest; an answer whose names match no search of ours counts for the latest.
    answer(eve, "REP.txt");
    EXPECT_EQ(c.searchResults.get(), 0);
    answer(eve, "a.ZIP*other");
    EXPECT_EQ(c.searchResults.get(), 2);
    EXPECT_EQ(c.lstSearchFor.items(),
              (std::vector<std::string>{"rep", "rep", "rep", "zip", "zip"}));
    // The rows stay as they were: file, name and address.
    EXPECT_EQ(c.lstSearch.item(3), "a.ZIP\tCy\t10.0.0.3");
    EXPECT_EQ(c.lstSearchIP.count(), 5);

    // Asking the same again starts its count anew.
    ask("zip");
    EXPECT_EQ(c.searchResults.get(), 0);
    EXPECT_EQ(c.searchSentTo.get(), 2);
}

// --- Whole networks ----------------------------------------------------------------------

class SearchNetwork : public ::testing::Test {
protected:
    Host& add(const std::string& name) {
        return w.addHost("10.0.0." + std::to_string(w.hosts.size() + 1), name);
    }
    void search(Host& h, const std::string& text) {
        h.node->frmConnect().txtSearch = text;
        h.node->cmdSearch_Click();
        w.run();
    }
    static std::vector<std::string> rows(Host& h) { return h.node->frmConnect().lstSearch.items(); }
    // n nodes, each joined to the next two and the two before: four connections each.
    std::vector<Host*> mesh(int n) {
        std::vector<Host*> h;
        for (int i = 0; i < n; ++i) h.push_back(&add("N" + std::to_string(i)));
        for (int i = 0; i < n; ++i)
            for (int d : {1, 2}) w.connect(*h[i], *h[(i + d) % n]);
        return h;
    }
    // Copies of the search each way of each connection, and answers, from log entry mark on.
    struct Traffic {
        std::map<std::pair<std::string, std::string>, int> searches;
        std::size_t answers = 0;
    };
    Traffic trafficSince(std::size_t mark) const {
        Traffic t;
        for (std::size_t i = mark; i < w.log.size(); ++i) {
            const auto& m = w.log[i];
            if (m.bytes.rfind("searchFor,", 0) == 0) ++t.searches[{m.from, m.to}];
            if (m.bytes.rfind("fileFound,", 0) == 0) ++t.answers;
        }
        return t;
    }
    World w;
};

TEST_F(SearchNetwork, AFarNodeAnswersThroughTheMiddleOne) {
    Host& a = add("Ann");
    Host& b = add("Bob");
    Host& c = add("Cy");
    w.connect(a, b);
    w.connect(b, c);
    c.put("share", "Report.doc", "");
    b.put("share", "unrelated.txt", "");
    search(a, "rep");
    EXPECT_EQ(rows(a), std::vector<std::string>{"Report.doc\tCy\t10.0.0.3"});
    EXPECT_EQ(a.node->frmConnect().lstSearchIP.selectedText(), "10.0.0.3");
    // From the result straight to the node that has it.
    a.node->frmConnect_Command1_Click();
    w.run();
    EXPECT_NE(a.slotOf("Cy"), 0);
}

TEST_F(SearchNetwork, ANodeThatDoesNotSharePassesOnWithoutAnswering) {
    Host& a = add("Ann");
    Host& b = add("Bob");
    Host& c = add("Cy");
    w.connect(a, b);
    w.connect(b, c);
    b.put("share", "report-b.doc", "");
    c.put("share", "report-c.doc", "");
    b.form().optShare = 1;
    search(a, "report");
    EXPECT_EQ(rows(a), std::vector<std::string>{"report-c.doc\tCy\t10.0.0.3"});
}

TEST_F(SearchNetwork, AnAnswerWhoseWayBackHasGoneIsDropped) {
    Host& a = add("Ann");
    Host& b = add("Bob");
    RawPeer cy{w, "10.0.0.3", "Cy"};
    w.connect(a, b);
    cy.connectTo(b);
    search(a, "report");
    ASSERT_EQ(cy.take(),
              std::vector<std::string>{"searchFor,report,Bob,10.0.0.2,Ann,10.0.0.1,null"});
    const std::string answer =
        "fileFound,Update your Quinbarrow*report.doc,Cy,10.0.0.3,Bob,10.0.0.2,Ann,10.0.0.1,null";
    // Before the answer is back at Bob, Bob loses Ann.
    b.select("Ann");
    b.node->cmdDrop_Click();
    w.run();
    const std::size_t mark = w.log.size();
    cy.send(answer);
    w.run();
    EXPECT_TRUE(rows(a).empty());
    EXPECT_EQ(w.log.size(), mark + 1) << "nothing but the answer itself was sent";
}

TEST_F(SearchNetwork, InATriangleEachMatchIsListedOnce) {
    Host& a = add("Ann");
    Host& b = add("Bob");
    Host& c = add("Cy");
    w.connect(a, b);
    w.connect(b, c);
    w.connect(c, a);
    b.put("share", "b-report.doc", "");
    c.put("share", "c-report.doc", "");
    search(a, "report");
    auto r = rows(a);
    std::sort(r.begin(), r.end());
    EXPECT_EQ(
        r, (std::vector<std::string>{"b-report.doc\tBob\t10.0.0.2", "c-report.doc\tCy\t10.0.0.3"}));
    // The user asks again at once, and after the window: each time once more each.
    search(a, "report");
    EXPECT_EQ(rows(a).size(), 4u);
    w.advance(sharing::searchRepeatWindowMs);
    search(a, "report");
    EXPECT_EQ(rows(a).size(), 6u);
}

TEST_F(SearchNetwork, AFiftyNodeMeshCostsAFewMessagesPerConnection) {
    constexpr int n = 50;
    const auto h = mesh(n);
    std::vector<std::string> expected;
    for (int i = 1; i < n; ++i) {
        h[i]->put("share", "other" + std::to_string(i) + ".txt", "");
        if (i % 3 == 0) {
            const std::string f = "song" + std::to_string(i) + ".mp3";
            h[i]->put("share", f, "");
            if (i % 9 == 0) {
                h[i]->form().optShare = 1;  // passes the search on, answers nothing
            } else {
                expected.push_back(f + "\tN" + std::to_string(i) + "\t" + h[i]->ip);
            }
        }
    }
    const std::size_t mark = w.log.size();
    search(*h[0], "song");

    auto r = rows(*h[0]);
    std::sort(r.begin(), r.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(r, expected);
    // Each node passes the search on once, so each connection carries it at most once each
    // way.
    const auto [searches, answers] = trafficSince(mark);
    for (const auto& [link, count] : searches)
        EXPECT_LE(count, 1) << link.first << "->" << link.second;
    EXPECT_LE(searches.size(), static_cast<std::size_t>(2 * 2 * n));
    // Every answer takes one way home, no longer than the network is wide.
    EXPECT_LE(answers, expected.size() * n / 4);
}

TEST_F(SearchNetwork, ASearchAskedAgainASecondLaterIsAnsweredInFullAgain) {
    // Links of uneven delay, so the second time copies may take other ways than the first.
    w.network.setFaults(sim::Faults{.latencyMs = 1, .jitterMs = 30});
    constexpr int n = 20;
    const auto h = mesh(n);
    std::vector<std::string> expected;
    for (int i = 1; i < n; i += 2) {
        const std::string f = "song" + std::to_string(i) + ".mp3";
        h[i]->put("share", f, "");
        expected.push_back(f + "\tN" + std::to_string(i) + "\t" + h[i]->ip);
    }
    std::sort(expected.begin(), expected.end());
    for (int round = 0; round < 2; ++round) {
        const std::int64_t startMs = w.clock.nowMs();
        const std::size_t mark = w.log.size();
        const std::size_t before = rows(*h[0]).size();
        search(*h[0], "song");
        auto r = rows(*h[0]);
        r.erase(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(before));
        std::sort(r.begin(), r.end());
        EXPECT_EQ(r, expected) << "round " << round;
        for (const auto& [link, count] : trafficSince(mark).searches)
            EXPECT_LE(count, 1) << "round " << round << ": " << link.first << "->" << link.second;
        ASSERT_LT(w.clock.nowMs(), startMs + 1000);
        w.advance(startMs + 1000 - w.clock.nowMs());
    }
}

}  // namespace
}  // namespace qb::sharingtest
