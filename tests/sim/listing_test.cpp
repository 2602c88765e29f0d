// The two folders and the listing of a peer's share folder.

#include <gtest/gtest.h>

#include <fstream>

#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

namespace fs = std::filesystem;

using Listing = BobAndRawPeer;

TEST_F(Listing, AnswersWithThePlainFilesOfTheShareFolder) {
    // An empty vector means the peer was sent nothing at all, not a listing with a count of 0.
    EXPECT_TRUE(exchange("requestDir,null").empty()) << "an empty folder gets no answer";
    bob.put("share", "a.txt", "");
    EXPECT_EQ(exchange("requestDir,null"), std::vector<std::string>{"showFiles,1,a.txt"});
    // Four names go in but the count below rises only from 1 to 4: .hidden is left out, and so is
    // the folder sub. Upper case sorts first, so A.txt comes before a.txt.
    for (const char* n : {"b.doc", "A.txt", "c.zip", ".hidden"}) bob.put("share", n, "");
    fs::create_directory(bob.share / "sub");
    bob.node->setShareFolder(bob.share.string());
    // The text after the comma plays no part: "anything" is answered just as "null" is.
    EXPECT_EQ(exchange("requestDir,anything"),
              std::vector<std::string>{"showFiles,4,A.txt,a.txt,b.doc,c.zip"});
    // With this option at 1 the peer gets a line to print instead of a listing.
    bob.form().optShare = 1;
    EXPECT_EQ(exchange("requestDir,null"),
              std::vector<std::string>{"print,Directory Search denied."});
}

TEST_F(Listing, TheSharedListIsTheFolderAsLastRead) {
    // A file made through put is in the list at once, with no setShareFolder call.
    bob.put("share", "a.txt", "");
    // A file put there by another program waits for the next read of the folder.
    std::ofstream(bob.share / "late.txt") << "x";
    EXPECT_EQ(exchange("requestDir,null"), std::vector<std::string>{"showFiles,1,a.txt"});
    bob.node->setShareFolder(bob.share.string());
    EXPECT_EQ(exchange("requestDir,null"), std::vector<std::string>{"showFiles,2,a.txt,late.txt"});
}

TEST_F(Listing, ShowsAListingAsItArrives) {
    struct Case {
        std::string message;
        std::vector<std::string> entries;
    };
    // The count says into how many entries the rest is cut, and the last entry keeps whatever
    // commas remain: with 2, "a.txt,x,y.txt" gives "a.txt" and "x,y.txt". So a comma in any name
    // but the last shifts the cuts, as "a,b.txt" shows. A count that is no number, or 0, leaves
    // the rest as one entry, even an empty one.
    const std::vector<Case> cases = {
        {"showFiles,1,a.txt", {"a.txt"}},
        {"showFiles,2,a.txt,x,y.txt", {"a.txt", "x,y.txt"}},
        {"showFiles,2,a,b.txt,c.txt", {"a", "b.txt,c.txt"}},
        {"showFiles,x,whole,text", {"whole,text"}},
        {"showFiles,0,", {""}},
    };
    auto& list = bob.form().lstFiles;
    for (const auto& c : cases) {
        // Listings are appended, so without this each case would also see the entries of those
        // before it.
        list.clear();
        exchange(c.message);
        EXPECT_EQ(list.items(), c.entries) << c.message;
        EXPECT_EQ(list.selected(), 0) << c.message;
    }
}

TEST_F(Listing, ListingsAddUpAndABrokenOneAddsNothing) {
    auto& list = bob.form().lstFiles;
    exchange("showFiles,1,a.txt");
    exchange("showFiles,2,b.txt,c.txt");
    EXPECT_EQ(list.items(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // Cleared so that the count of boxes at the end covers the broken messages alone.
    bob.view.clear();
    // More names announced than follow, and a count beyond 16 bits.
    exchange("showFiles,30000,d.txt,e.txt");
    exchange("showFiles,99999,f.txt");
    exchange("showFiles");
    EXPECT_EQ(list.items(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // Three messages but four boxes: two of them bring up two each, and one is dropped in silence.
    EXPECT_EQ(bob.boxes().size(), 4u) << "the two boxes of cutString, twice";
}

TEST_F(Listing, ARequestGoesToTheSelectedDirectConnectionOnly) {
    RawPeer ann{w, "10.0.0.7", "Ann"};
    ann.connectTo(bob);
    // A leftover entry, to show that asking for a new listing empties the list before any answer
    // comes; Ann is a raw peer and sends none here.
    bob.form().lstFiles.add("old");
    bob.select("Ann");
    bob.node->Command1_Click();
    w.run();
    EXPECT_EQ(ann.take(), std::vector<std::string>{"requestDir,null"});
    EXPECT_TRUE(peer.take().empty());
    EXPECT_EQ(bob.form().lstFiles.count(), 0);
    // A sub-node of that name is no connection.
    peer.send("listOfContacts,1,Cy,10.0.0.50,yes,null");
    w.run();
    auto& tree = bob.form().tvwConnects;
    // The key of Cy's entry is not known here, so it is looked up by its text.
    for (const auto& e : tree.entries())
        if (e.text == "Cy") tree.select(e.key);
    // An ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(tree.selected(), nullptr);
    ASSERT_EQ(tree.selected()->text, "Cy");
    bob.view.clear();
    bob.node->Command1_Click();
    w.run();
    EXPECT_EQ(bob.boxes(), std::vector<std::string>{"You must first select who you want to get "
                                                    "directory from in Connections/Chat window."});
    EXPECT_TRUE(ann.take().empty());
    EXPECT_TRUE(peer.take().empty());
}

TEST_F(Listing, FoldersMoveOnlyToFoldersAndTheirListsFollow) {
    bob.put("down", "got.txt", "");
    EXPECT_EQ(bob.form().File1.items(), std::vector<std::string>{"got.txt"});
    // A missing folder and a plain file are both refused, and a refusal leaves both fields as they
    // were.
    EXPECT_FALSE(bob.node->setDownloadFolder((bob.down / "missing").string()));
    EXPECT_FALSE(bob.node->setShareFolder((bob.down / "got.txt").string()));
    EXPECT_EQ(bob.form().Dir1.get(), bob.down.string());
    EXPECT_EQ(bob.form().Dir2.get(), bob.share.string());
    // Both folders may be the same one, and the share folder's names then show in File2 and File3
    // alike.
    EXPECT_TRUE(bob.node->setShareFolder(bob.down.string()));
    EXPECT_EQ(bob.form().File2.items(), std::vector<std::string>{"got.txt"});
    EXPECT_EQ(bob.form().File3.items(), std::vector<std::string>{"got.txt"});
    // The window may set the field itself; the lists follow that as well.
    bob.form().Dir2 = bob.share.string();
    EXPECT_TRUE(bob.form().File2.items().empty());
}

TEST_F(Listing, BothFoldersStartAtTheCurrentFolder) {
    // A world of its own, because the fixture's Bob may already have had his folders set.
    World other;
    Host h{other, "10.0.0.3", other.root};
    h.node->Form_Load();
    EXPECT_EQ(h.form().Dir1.get(), h.share.string());
    EXPECT_EQ(h.form().Dir2.get(), h.share.string());
}

TEST_F(Listing, TenThousandNamesComeThroughExactly) {
    // Names a listing must carry as they are: words the wire knows, numbers, "null", stars,
    // spaces at either end, UTF-8 and long names; a comma is the one byte no listing can carry.
    const std::vector<std::string> kinds = {"null",   "123", "moreFile", "requestDir", " lead",
                                            "trail ", "a*b", "Ünïcödé",  "x.txt"};
    Host& ann = w.addHost("10.0.0.3", "Ann");
    for (int i = 0; i < 10'000; ++i) {
        std::string name = kinds[static_cast<std::size_t>(i) % kinds.size()];
        // The kinds repeat every nine names; the number keeps each file name unique.
        name += "-" + std::to_string(i);
        if (i % 1000 == 0) name += std::string(200, 'n');
        std::ofstream(bob.share / name);
    }
    // The files were written past the node, so it has to read the folder again.
    bob.node->setShareFolder(bob.share.string());
    // Without this, two empty lists would pass the comparison at the end.
    ASSERT_EQ(bob.form().File2.count(), 10'000);
    // Connected before the faults are set, so the cutting applies to the listing and not to the
    // handshake.
    w.connect(ann, bob);
    // The listing reaches Ann in pieces of any size, single bytes among them.
    w.network.setLinkFaults(ann.ip, bob.ip, sim::Faults{.cutProbability = 1.0});
    ann.select("Bob");
    ann.node->Command1_Click();
    w.run();
    EXPECT_EQ(ann.form().lstFiles.items(), bob.form().File2.items());
    EXPECT_TRUE(ann.boxes().empty());
}

}  // namespace
}  // namespace qb::sharingtest
