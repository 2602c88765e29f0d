// What the lane adds to a listing and a refusal between two nodes: each file's size and time
// beside its name, whose folder the listing is, and a refused request or listing that ends at
// once. A plain peer reads exactly what it always read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "sharing/transferrecords.h"
#include "sharing/transfers.h"
#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using State = sharing::TransferRecord::State;

// Ann and Bob on the lane, and Bob's files with times of their own.
class LaneActs : public ::testing::Test {
protected:
    void SetUp() override { w.connect(ann, bob); }
    void putAt(const std::string& name, const std::string& bytes, long secs) {
        bob.put("share", name, bytes);
        const utimbuf times{secs, secs};
        ASSERT_EQ(::utime((bob.share / name).c_str(), &times), 0);
    }
    // Ann asks Bob for his listing.
    void list() {
        ann.select("Bob");
        ann.node->Command1_Click();
        w.run();
    }
    // Ann asks Bob for name as if it stood in his listing.
    void ask(const std::string& name) {
        ann.form().lstFiles.add(name);
        ann.form().lstFiles.select(ann.form().lstFiles.count() - 1);
        ann.select("Bob");
        ann.node->cmdRequestFile_Click();
        w.run();
    }
    const sharing::TransferRecord& lastRecord() {
        const auto& all = ann.node->transferRecords().records();
        static const sharing::TransferRecord none;
        return all.empty() ? none : all.back();
    }
    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann");
    Host& bob = w.addHost("10.0.0.2", "Bob");
};

TEST_F(LaneActs, AListingShowsEachFilesSizeAndTimeAndWhoseItIs) {
    putAt("a.txt", "hello", 1'700'000'000);
    putAt("b.bin", everyByte(3000), 1'600'000'000);
    // A time before 1970 is sent as unknown, and the others still come.
    putAt("c.old", "ab", -86'400);
    list();
    EXPECT_EQ(ann.form().lstFiles.items(), (Lines{"a.txt", "b.bin", "c.old"}));
    EXPECT_EQ(ann.form().lstFilesFacts.items(),
              (Lines{"5\t1700000000", "3000\t1600000000", "2\t"}));
    EXPECT_EQ(ann.form().lblFilesFrom.get(),
              "Files shared by Bob; double-click one to download it.");
}

TEST_F(LaneActs, AnEmptyShareOrARefusedListingEndsTheWait) {
    ann.select("Bob");
    ann.node->Command1_Click();
    EXPECT_EQ(ann.form().lblFilesFrom.get(), "Asking Bob for the files it shares...");
    w.run();
    EXPECT_EQ(ann.form().lblFilesFrom.get(), "Bob shares no files: its share folder is empty.");
    bob.put("share", "a.txt", "x");
    bob.form().optShare = 1;
    list();
    EXPECT_EQ(ann.form().lblFilesFrom.get(),
              "Bob does not share its files (Directory Search denied.)");
    // The plain notice still comes, as a line of Bob's.
    EXPECT_NE(ann.transcript().find("Directory Search denied."), std::string::npos);
    EXPECT_TRUE(ann.form().lstFiles.items().empty());
}

TEST_F(LaneActs, ARefusedRequestEndsItsRowAtOnceSayingWhy) {
    struct Case {
        const char* what;
        bool sharing;
        std::string reason;
    };
    const Case cases[] = {
        {"no such file", true, "refused by the peer: it has no such file, or has it open"},
        {"sharing off", false, "refused by the peer: it shares no files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bob.form().optShare = c.sharing ? 0 : 1;
        ask("nope.txt");
        EXPECT_EQ(lastRecord().name, "nope.txt");
        EXPECT_EQ(lastRecord().state, State::Failed);
        EXPECT_EQ(lastRecord().reason, c.reason);
        EXPECT_TRUE(ann.node->transfers().unanswered().empty());
    }
}

TEST_F(LaneActs, ARefusalOfAnotherNameOrOneThatDoesNotReadEndsNothing) {
    LanePeer pat(w, "10.0.0.8", "Pat");
    pat.join(ann);
    ann.form().lstFiles.add("x.txt");
    ann.form().lstFiles.select(ann.form().lstFiles.count() - 1);
    ann.select("Pat");
    ann.node->cmdRequestFile_Click();
    w.run();
    EXPECT_EQ(pat.take(), Lines{"requestFile,x.txt"});
    for (const char* m : {"refusedFile,missing", "refusedFile,missing,other.txt"}) {
        SCOPED_TRACE(m);
        pat.exchange(m);
        EXPECT_EQ(lastRecord().state, State::Waiting);
    }
    EXPECT_EQ(ann.boxes(), Lines{});
    pat.exchange("refusedFile,later,x.txt");  // a reason this node does not know
    EXPECT_EQ(lastRecord().state, State::Failed);
    EXPECT_EQ(lastRecord().reason, "refused by the peer");
}

TEST_F(LaneActs, APlainPeerIsSentNothingNew) {
    // Eve speaks only the plain wire: what she reads is byte for byte as before.
    RawPeer eve(w, "10.0.0.9", "Eve");
    eve.connectTo(bob);
    EXPECT_TRUE(eve.exchange("requestDir,null").empty()) << "an empty share gets no answer";
    putAt("a.txt", "hello", 1'700'000'000);
    EXPECT_EQ(eve.exchange("requestDir,null"), Lines{"showFiles,1,a.txt"});
    EXPECT_EQ(eve.exchange("requestFile,nope.txt"),
              Lines{"print,File not found or currenty open. Refresh directory."});
    bob.form().optShare = 1;
    EXPECT_EQ(eve.exchange("requestDir,null"), Lines{"print,Directory Search denied."});
    EXPECT_EQ(eve.exchange("requestFile,a.txt"), Lines{"print,Directory Search denied."});
}

TEST_F(LaneActs, ALanePeerReadsTheNewWordsRightAfterThePlainOnes) {
    LanePeer pat(w, "10.0.0.8", "Pat");
    pat.join(bob);
    EXPECT_EQ(pat.exchange("requestDir,null"), Lines{"listingFacts,0"});
    putAt("a.txt", "hello", 1'700'000'000);
    EXPECT_EQ(pat.exchange("requestDir,null"),
              (Lines{"showFiles,1,a.txt", "listingFacts,1,5,1700000000"}));
    EXPECT_EQ(pat.exchange("requestFile,nope.txt"),
              (Lines{"print,File not found or currenty open. Refresh directory.",
                     "refusedFile,missing,nope.txt"}));
    bob.form().optShare = 1;
    EXPECT_EQ(pat.exchange("requestDir,null"),
              (Lines{"print,Directory Search denied.", "refusedListing,null"}));
    EXPECT_EQ(pat.exchange("requestFile,a.txt"),
              (Lines{"print,Directory Search denied.", "refusedFile,denied,a.txt"}));
}

TEST_F(LaneActs, FactsThatAreNotThoseOfTheListingBeforeThemAreIgnored) {
    LanePeer pat(w, "10.0.0.8", "Pat");
    pat.join(ann);
    const std::string listing = "showFiles,2,a.txt,b.txt";
    const char* facts[] = {
        "listingFacts,1,5,6",                        // another count
        "listingFacts,2,5,6",                        // too few
        "listingFacts,2,5,6,7,8,9",                  // too many
        "listingFacts,2,5,x,7,8",                    // not a number
        "listingFacts,2,5,6,1234567890123456789,8",  // beyond 18 digits
        "listingFacts,,5,6,7,8",                     // no count
    };
    auto& f = ann.form();
    for (const char* m : facts) {
        SCOPED_TRACE(m);
        f.lstFiles.clear();
        f.lstFilesFacts.clear();
        pat.send(listing);
        pat.exchange(m);
        EXPECT_EQ(f.lstFilesFacts.items(), (Lines{"", ""}));
    }
    // Whole, and with a part unknown.
    pat.send(listing);
    pat.exchange("listingFacts,2,5,,,8");
    EXPECT_EQ(f.lstFilesFacts.items(), (Lines{"", "", "5\t", "\t8"}));
    // From a plain peer the word is no word at all.
    RawPeer eve(w, "10.0.0.9", "Eve");
    eve.connectTo(ann);
    eve.send("showFiles,1,c.txt");
    w.run();
    eve.exchange("listingFacts,1,5,6");
    EXPECT_EQ(f.lstFilesFacts.items().back(), "");
}

// --- Search results: the node that has the file, and its file in one step ------------------

// Ann -> Bob -> Cy, Cy listening on port 2002 (or Cy speaking only the plain wire).
class ResultActs : public ::testing::Test {
protected:
    void join(bool cyOnLane) {
        cy = &w.addHost("10.0.0.3", "Cy", {}, cyOnLane, 2002);
        w.connect(ann, bob);
        w.connect(bob, *cy);
        ASSERT_NE(bob.slotOf("Cy"), 0);
    }
    void search(const std::string& text) {
        ann.node->frmConnect().txtSearch = text;
        ann.node->cmdSearch_Click();
        w.run();
    }
    int rowOf(const std::string& from) {
        const auto& rows = ann.node->frmConnect().lstSearch.items();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find("\t" + from + "\t") != std::string::npos) return static_cast<int>(i);
        return -1;
    }
    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann");
    Host& bob = w.addHost("10.0.0.2", "Bob");
    Host* cy = nullptr;
};

TEST_F(ResultActs, AResultFromANodeOnAnotherPortConnectsToThatNode) {
    join(true);
    cy->put("share", "Report.doc", "x");
    search("rep");
    auto& c = ann.node->frmConnect();
    EXPECT_EQ(c.lstSearch.items(), Lines{"Report.doc\tCy\t10.0.0.3:2002"});
    EXPECT_EQ(c.lstSearchIP.selectedText(), "10.0.0.3:2002");
    EXPECT_EQ(c.lstSearchFacts.items(), Lines{"1"});
    ann.node->frmConnect_Command1_Click();
    w.run();
    EXPECT_NE(ann.slotOf("Cy"), 0);
    EXPECT_EQ(ann.transcript().find("You are already connected"), std::string::npos);
}

TEST_F(ResultActs, APlainNodesAnswerIsPassedOnAsItCameAndItsPeerSeesNoPort) {
    join(false);
    cy->put("share", "Report.doc", "x");
    const std::size_t mark = w.log.size();
    search("rep");
    // Cy's answer reached Ann whole, without a port: none was known.
    EXPECT_EQ(ann.node->frmConnect().lstSearch.items(), Lines{"Report.doc\tCy\t10.0.0.3"});
    EXPECT_EQ(ann.node->frmConnect().lstSearchFacts.items(), Lines{""});
    // What Bob sent the plain node is the plain search, and nothing else.
    EXPECT_EQ(w.sentSince(mark, bob, *cy), Lines{"searchFor,rep,Bob,10.0.0.2,Ann,10.0.0.1,null"});
}

TEST_F(ResultActs, AnAnswerToAPlainPeerCarriesNoPort) {
    join(true);
    cy->put("share", "Report.doc", "x");
    RawPeer eve(w, "10.0.0.9", "Eve");
    eve.connectTo(*cy);
    EXPECT_EQ(eve.exchange("searchFor,rep,Eve,10.0.0.9,null"),
              Lines{"fileFound,Update your Quinbarrow*Report.doc,Cy,10.0.0.3,Eve,10.0.0.9,null"});
}

TEST_F(ResultActs, ADoubleClickedResultArrivesByteForByte) {
    join(true);
    const std::string far = everyByte(300'000, 7), near = everyByte(5'000, 9);
    cy->put("share", "far.bin", far);
    bob.put("share", "near.bin", near);
    search(".bin");
    // From Bob, already connected; then from Cy, connected to for it.
    ann.node->lstSearch_DblClick(rowOf("Bob"));
    w.run();
    EXPECT_EQ(readFile(ann.down / "near.bin"), near);
    EXPECT_EQ(ann.slotOf("Cy"), 0);
    ann.node->frmConnect().lstSearch.select(rowOf("Cy"));
    ann.node->cmdDownloadResult_Click();
    ASSERT_TRUE(w.runUntil([&] { return fs::exists(ann.down / "far.bin"); }));
    w.run();
    EXPECT_EQ(readFile(ann.down / "far.bin"), far);
    EXPECT_NE(ann.slotOf("Cy"), 0);
    const auto& records = ann.node->transferRecords().records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) EXPECT_EQ(r.state, State::Done) << r.name;
}

TEST_F(LaneActs, ADoubleClickInTheListingAsksThePeerWhoseListingItIs) {
    putAt("a.txt", "hello", 1'700'000'000);
    list();
    // Another tree entry selected meanwhile: the listing still names whose file it is.
    ann.form().tvwConnects.select("");
    ann.node->lstFiles_DblClick(0);
    w.run();
    EXPECT_EQ(readFile(ann.down / "a.txt"), "hello");
}

TEST_F(LaneActs, AListingAskedOfAPlainPeerDoesNotClaimToWait) {
    // Nothing on the plain wire tells that no listing will come.
    RawPeer eve(w, "10.0.0.9", "Eve");
    eve.connectTo(ann);
    ann.select("Eve");
    ann.node->Command1_Click();
    EXPECT_EQ(ann.form().lblFilesFrom.get(), "Asked Eve for the files it shares.");
    EXPECT_EQ(eve.exchange("showFiles,1,a.txt"), Lines{"requestDir,null"});
    EXPECT_EQ(ann.form().lblFilesFrom.get(),
              "Files shared by Eve; double-click one to download it.");
    EXPECT_EQ(ann.form().lstFilesFacts.items(), Lines{""});
}

TEST(ResultActsThroughAPlainNode, ThePortGoesNoFurtherThanTheLane) {
    // Ann speaks only the plain wire; Bob passes Cy's answer (and its port) back to her.
    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann", {}, false);
    Host& bob = w.addHost("10.0.0.2", "Bob");
    Host& cy = w.addHost("10.0.0.3", "Cy", {}, true, 2002);
    w.connect(ann, bob);
    w.connect(bob, cy);
    cy.put("share", "Report.doc", "x");
    const std::size_t mark = w.log.size();
    ann.node->frmConnect().txtSearch = "rep";
    ann.node->cmdSearch_Click();
    w.run();
    EXPECT_EQ(w.sentSince(mark, bob, ann),
              Lines{"fileFound,Update your Quinbarrow*Report.doc,Cy,10.0.0.3,Ann,10.0.0.1,null"});
    EXPECT_EQ(ann.node->frmConnect().lstSearch.items(), Lines{"Report.doc\tCy\t10.0.0.3"});
    // Between the lane nodes the port went along.
    const Lines fromCy = w.sentSince(mark, cy, bob);
    ASSERT_EQ(fromCy.size(), 2u);
    EXPECT_EQ(fromCy[0], "foundAt,2002,1");
}

TEST(ResultActsOnAConnectionTheNodeMade, TheConnectionItMadeIsUsed) {
    // Dee connected to Ann: Ann's result from Dee downloads on that connection.
    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann");
    Host& dee = w.addHost("10.0.0.4", "Dee");
    w.connect(dee, ann);
    dee.put("share", "notes.txt", "dear diary");
    ann.node->frmConnect().txtSearch = "notes";
    ann.node->cmdSearch_Click();
    w.run();
    ASSERT_EQ(ann.node->frmConnect().lstSearch.count(), 1);
    ann.node->lstSearch_DblClick(0);
    w.run();
    EXPECT_EQ(readFile(ann.down / "notes.txt"), "dear diary");
    EXPECT_EQ(ann.st().openCount, 1);
    EXPECT_TRUE(ann.boxes().empty());
}

}  // namespace
}  // namespace qb::sharingtest
