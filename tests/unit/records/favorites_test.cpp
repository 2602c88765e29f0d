// The favourites: three aligned lists, kept in "favorites.cfg" as quoted name and address
// pairs.

#include "records/favorites.h"

#include <gtest/gtest.h>

#include "unit/records/recordsnode.h"

namespace qb::recordstest {
namespace {

using Lists = std::vector<std::string>;

// Follows the favourites between the connect window and favorites.cfg. Names, addresses and the
// shown lines sit in three lists that belong together by index. An addition starts from the key
// selected in the tree, asks about the peers of that name one after another, and on yes appends to
// the lists and writes them all to the file. A removal changes the lists alone, so the file lags
// behind until the next addition, and a start reads it back. A peer must be seated before it can
// be added.
class Favorites : public ::testing::Test {
protected:
    // Adds the peer seated under name, answering the question with yes.
    void addFavorite(const std::string& name) {
        n.form().tvwConnects.select(keyOf(name));
        // When several slots share the name, an answer brings up the next question, so the loop
        // below goes on until none is pending.
        n.node->cmdAddFavorites_Click();
        while (n.view.pendingQuestions() > 0) n.view.answer(true);
    }
    std::string keyOf(const std::string& name) {
        for (int k = 0; k < n.st().slotCount; ++k)
            if (n.st().lstNodes[4 * k] == name) return name + n.st().lstNodes[4 * k + 1];
        return {};
    }
    void expectLists(const Lists& names, const Lists& ips) {
        auto& c = n.connect();
        EXPECT_EQ(c.lstFavName.items(), names);
        EXPECT_EQ(c.lstFavIP.items(), ips);
        Lists shown;
        // A shown line is the name, a TAB and the address. Bounding the loop by both lists keeps
        // uneven expectations from being read past their end.
        for (std::size_t i = 0; i < names.size() && i < ips.size(); ++i)
            shown.push_back(names[i] + "\t" + ips[i]);
        EXPECT_EQ(c.lstConnections.items(), shown);
    }
    RecordsNode n;
};

TEST_F(Favorites, AFirstStartShowsNoneAndMakesNoFile) {
    n.start();
    expectLists({}, {});
    EXPECT_FALSE(n.has("favorites.cfg"));
}

TEST_F(Favorites, NamesWithCommasAndTabsAreWrittenAndReadBackWhole) {
    // Bob's name holds the same TAB that joins name and address in the shown list, so a shown line
    // cannot be split back into its pair; the separate lists keep the two apart.
    n.put("favorites.cfg", "\"Ann, the first\"\r\n\"10.0.0.2\"\r\n\"Bob\tB.\"\r\n\"10.0.0.3\"\r\n");
    n.start();
    expectLists({"Ann, the first", "Bob\tB."}, {"10.0.0.2", "10.0.0.3"});
    n.seatPeer("Cy\tC", "10.0.0.4");
    addFavorite("Cy\tC");
    // The question shows the peer's name with its control characters written out.
    EXPECT_EQ(n.view.questions(), Lists{"Add Cy\\x09C to favorite?"});
    EXPECT_EQ(n.read("favorites.cfg"),
              "\"Ann, the first\"\r\n\"10.0.0.2\"\r\n\"Bob\tB.\"\r\n\"10.0.0.3\"\r\n"
              "\"Cy\tC\"\r\n\"10.0.0.4\"\r\n");
    // A second start on the same folder stands for a restart. Each pair must appear once, not the
    // old entries plus those read again.
    n.start();
    expectLists({"Ann, the first", "Bob\tB.", "Cy\tC"}, {"10.0.0.2", "10.0.0.3", "10.0.0.4"});
}

TEST_F(Favorites, AnOddNumberOfRecordsLeavesOutTheLastName) {
    // Three records make one pair and a name without an address. Taking Bob in would leave two
    // names beside one address and push later pairs out of step.
    n.put("favorites.cfg", "\"Ann\"\r\n\"10.0.0.2\"\r\n\"Bob\"\r\n");
    n.start();
    expectLists({"Ann"}, {"10.0.0.2"});
    // The file is written back from what could be read.
    EXPECT_EQ(n.read("favorites.cfg"), "\"Ann\"\r\n\"10.0.0.2\"\r\n");
    EXPECT_TRUE(n.boxes().empty());
}

TEST_F(Favorites, AFileBrokenInsideAPairKeepsThePairsBeforeIt) {
    // Bob's address never gets its closing quote, so it is no record, and his name must not enter
    // the lists without it.
    n.put("favorites.cfg", "\"Ann\"\r\n\"10.0.0.2\"\r\n\"Bob\"\r\n\"10.0.0.3");
    n.start();
    expectLists({"Ann"}, {"10.0.0.2"});
}

TEST_F(Favorites, RemovedFavoritesComeBackUntilTheNextAddition) {
    n.put("favorites.cfg", "\"Ann\"\r\n\"10.0.0.2\"\r\n\"Bob\"\r\n\"10.0.0.3\"\r\n");
    n.start();
    n.connect().lstConnections.select(0);
    n.node->CmdRemove_Click();
    expectLists({"Bob"}, {"10.0.0.3"});
    // The removal was not written, so the file still holds both pairs.
    n.start();
    expectLists({"Ann", "Bob"}, {"10.0.0.2", "10.0.0.3"});

    n.connect().lstConnections.select(0);
    n.node->CmdRemove_Click();
    n.seatPeer("Cy", "10.0.0.4");
    // An addition writes the lists as they stand, and with that Ann's removal reaches the file
    // too.
    addFavorite("Cy");
    EXPECT_EQ(n.read("favorites.cfg"), "\"Bob\"\r\n\"10.0.0.3\"\r\n\"Cy\"\r\n\"10.0.0.4\"\r\n");
}

TEST_F(Favorites, RemovingEveryFavoriteLeavesTheFileAsItWas) {
    const std::string file = "\"Ann\"\r\n\"10.0.0.2\"\r\n";
    n.put("favorites.cfg", file);
    n.start();
    n.node->CmdRemove_Click();  // nothing selected: nothing goes
    expectLists({"Ann"}, {"10.0.0.2"});
    n.connect().lstConnections.select(0);
    n.node->CmdRemove_Click();
    expectLists({}, {});
    EXPECT_EQ(n.read("favorites.cfg"), file);
}

TEST_F(Favorites, ClickingAFavoritePutsItsAddressInTheConnectBox) {
    n.put("favorites.cfg", "\"Ann\"\r\n\"10.0.0.2\"\r\n\"Bob\"\r\n\"10.0.0.3\"\r\n");
    n.start();
    // The index counts from 0, so 1 is Bob. His address goes into the box and the address list's
    // selection moves along with it.
    n.node->lstConnections_Click(1);
    EXPECT_EQ(n.connect().txtConnection.get(), "10.0.0.3");
    EXPECT_EQ(n.connect().lstFavIP.selected(), 1);
    n.node->lstConnections_Click(5);  // no such favourite
    EXPECT_EQ(n.connect().txtConnection.get(), "10.0.0.3");
}

TEST_F(Favorites, AnAddressWithItsPortIsKeptAsItStandsBesideOlderPlainOnes) {
    // A file of a program that knew no ports, with one favourite of this one after it.
    const std::string file = "\"Ann\"\r\n\"10.0.0.2\"\r\n\"Bob\"\r\n\"10.0.0.5:2002\"\r\n";
    n.put("favorites.cfg", file);
    n.start();
    expectLists({"Ann", "Bob"}, {"10.0.0.2", "10.0.0.5:2002"});
    n.node->lstConnections_Click(1);
    EXPECT_EQ(n.connect().txtConnection.get(), "10.0.0.5:2002");
    // The next addition writes both back as they were read.
    n.seatPeer("Cy", "10.0.0.4");
    addFavorite("Cy");
    // The old text comes first and unchanged, so the rewrite neither adds a port to Ann's address
    // nor takes Bob's away.
    EXPECT_EQ(n.read("favorites.cfg"), file + "\"Cy\"\r\n\"10.0.0.4\"\r\n");
}

TEST_F(Favorites, EveryPeerOfTheSelectedNameGetsItsOwnQuestion) {
    n.start();
    n.seatPeer("Ann", "10.0.0.2");
    n.seatPeer("Bob", "10.0.0.3");
    n.seatPeer("Ann", "10.0.0.4");
    n.form().tvwConnects.select("Ann10.0.0.2");
    n.node->cmdAddFavorites_Click();
    ASSERT_EQ(n.view.pendingQuestions(), 1u);
    EXPECT_EQ(n.view.oldestQuestion(), "Add Ann to favorite?");
    n.view.answer(false);
    ASSERT_EQ(n.view.pendingQuestions(), 1u);
    n.view.answer(true);
    EXPECT_EQ(n.view.pendingQuestions(), 0u);
    expectLists({"Ann"}, {"10.0.0.4"});
    // Twice is twice: duplicates are kept.
    addFavorite("Bob");
    addFavorite("Bob");
    expectLists({"Ann", "Bob", "Bob"}, {"10.0.0.4", "10.0.0.3", "10.0.0.3"});
}

TEST_F(Favorites, AddingNeedsASelectionOnceThereAreSlots) {
    n.start();
    n.node->cmdAddFavorites_Click();
    EXPECT_TRUE(n.boxes().empty()) << "before the first connection the button does nothing";
    // This makes the first slot. With a slot there and nothing selected, the same click now brings
    // the message.
    n.seatPeer("Ann", "10.0.0.2");
    n.node->cmdAddFavorites_Click();
    EXPECT_EQ(n.boxes(), Lists{"You must first select who you want to add."});
    // A sub-node or anyone else whose name no slot holds: nothing at all.
    n.form().tvwConnects.add("Ann10.0.0.2", "Zed10.0.0.9", "Zed", "fileClosed", "fileOpen");
    n.form().tvwConnects.select("Zed10.0.0.9");
    n.node->cmdAddFavorites_Click();
    EXPECT_EQ(n.view.questions().size(), 0u);
    // The one box is the message from before; selecting Zed adds neither a box nor a question.
    EXPECT_EQ(n.boxes().size(), 1u);
}

TEST_F(Favorites, ASaveThatCannotBeMadeSaysSoAndKeepsTheOldFile) {
    const std::string file = "\"Ann\"\r\n\"10.0.0.2\"\r\n";
    n.put("favorites.cfg", file);
    n.start();
    n.seatPeer("Bob", "10.0.0.3");
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "a read-only folder" : "a disk full half-way");
        n.files.writesRefused = refused;
        // Ann's pair takes 7 + 12 = 19 bytes, so with room for 20 the write breaks off just inside
        // the first record for Bob.
        if (!refused) n.files.bytesUntilFull = 20;
        n.view.clear();
        addFavorite("Bob");
        EXPECT_EQ(n.boxes(), Lists{"saving favorites didn't work"});
        EXPECT_EQ(n.read("favorites.cfg"), file);
        // Nothing half-written may stay beside the old file; preferences.cfg comes from the start.
        EXPECT_EQ(n.entries(), (Lists{"favorites.cfg", "preferences.cfg"}));
    }
    // A failed save does not take the addition back, so the two rounds leave Bob in the lists
    // twice.
    expectLists({"Ann", "Bob", "Bob"}, {"10.0.0.2", "10.0.0.3", "10.0.0.3"});
}

}  // namespace
}  // namespace qb::recordstest
