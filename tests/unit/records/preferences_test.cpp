// "preferences.cfg": written on the first start, loaded at every start and on demand, and
// never left half-written.

#include "records/preferences.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "unit/records/recordsnode.h"

namespace qb::recordstest {
namespace {

namespace fs = std::filesystem;

class Preferences : public ::testing::Test {
protected:
    // Accepts on port at another host; true when a connect to the node's host got through.
    bool reachesNodeOn(int port) {
        // The connect is only begun here. The state means something once run has let the simulated
        // network work off its events.
        auto other = network.host("10.0.0.9");
        auto sock = other->createSocket();
        sock->connect("10.0.0.1", port);
        n.run();
        return sock->state() == platform::kStateConnected;
    }
    RecordsNode n;
    // Refers into n, so it has to be declared after it: members are set up in the order of their
    // declaration.
    sim::SimNetwork& network = n.network;
};

TEST_F(Preferences, TheFirstStartWritesTheFreshWindowAndListensOn2001) {
    n.start();
    // The port, the second record, is written as 0 here although the node listens on 2001: the
    // default is put in force without being put in the file.
    EXPECT_EQ(n.read("preferences.cfg"), freshPreferences(n.start_.string()));
    EXPECT_EQ(n.st().connectionPort, 2001);
    EXPECT_TRUE(reachesNodeOn(2001));
    EXPECT_TRUE(n.boxes().empty());
    EXPECT_EQ(n.entries(), std::vector<std::string>{"preferences.cfg"})
        << "no favourites file before the first favourite, no file left beside it";
}

// The file keeps its texts in the code page, as it always has; the node holds them in UTF-8.
// A character the page lacks makes the file UTF-8, behind its mark. The folders are UTF-8 in
// both.
TEST_F(Preferences, NamesAndWelcomeAreKeptInTheCodePageAndReadBackAsUtf8) {
    const std::string folders = "\"" + n.down.string() + "\"\r\n\"" + n.share.string() + "\"\r\n";
    // In windows-1252 the bytes eb, fc, df and 80 are ë, ü, ß and the euro sign. Each is one byte
    // on disk and becomes two or three in the UTF-8 the node holds.
    const std::string onDisk =
        "\"Zo\xeb\"\r\n2345\r\n1\r\n0\r\n1\r\n#FALSE#\r\n#TRUE#\r\n1\r\n\"Gr\xfc\xdf \x80\"\r\n" +
        folders;
    n.put("preferences.cfg", onDisk);
    n.start();
    EXPECT_EQ(n.form().txtName.get(), "Zo\u00eb");
    EXPECT_EQ(n.st().welcomeMessage, "Gr\u00fc\u00df \u20ac");
    n.node->cmdSave_Click();
    // A save without a change must give back the same bytes, so the way to UTF-8 and back loses
    // nothing.
    EXPECT_EQ(n.read("preferences.cfg"), onDisk);

    // The page has é but neither Λ nor 日. One such character turns the whole file to UTF-8, so é
    // too is now written as two bytes, in the name and in the welcome text alike.
    n.form().txtName = "\u039b\u00e9a";  // Λéa
    n.node->frmWelcome().txtWelcome = "\u65e5 \u00e9";
    n.node->cmdSave_Click();
    EXPECT_EQ(n.read("preferences.cfg"),
              "\xef\xbb\xbf\"\u039b\u00e9a\"\r\n2345\r\n1\r\n0\r\n1\r\n#FALSE#\r\n#TRUE#\r\n1\r\n"
              "\"\u65e5 \u00e9\"\r\n" +
                  folders);
}

TEST_F(Preferences, ASavedFileIsInForceBeforeTheNodeListens) {
    // The eleven records in their order: name, port, ChkTransfers, ChkIPs, ChkTime, the two
    // sharing options, ChkUpload, welcome text, Dir1, Dir2. The boxes are 1, 0, 1 and the folders
    // differ, so most mix-ups between neighbours would show.
    n.put("preferences.cfg",
          "\"Ann\"\r\n2345\r\n1\r\n0\r\n1\r\n#FALSE#\r\n#TRUE#\r\n1\r\n\"Hello\"\r\n\"" +
              n.down.string() + "\"\r\n\"" + n.share.string() + "\"\r\n");
    n.start();
    auto& f = n.form();
    EXPECT_EQ(f.txtName.get(), "Ann");
    EXPECT_EQ(n.st().connectionPort, 2345);
    EXPECT_EQ(f.ChkTransfers.get(), 1);
    EXPECT_EQ(f.ChkIPs.get(), 0);
    EXPECT_EQ(f.ChkTime.get(), 1);
    EXPECT_EQ(f.optShare.get(), 1);
    EXPECT_EQ(f.ChkUpload.get(), 1);
    EXPECT_EQ(n.st().welcomeMessage, "Hello");
    EXPECT_EQ(n.node->frmWelcome().txtWelcome.get(), "Hello");
    EXPECT_TRUE(n.node->frmWelcome().loaded);
    EXPECT_EQ(f.Dir1.get(), n.down.string());
    EXPECT_EQ(f.Dir2.get(), n.share.string());
    EXPECT_TRUE(reachesNodeOn(2345));
    // Had the node begun to listen before it read the file, 2001 would answer as well.
    EXPECT_FALSE(reachesNodeOn(2001));
}

TEST_F(Preferences, PortZeroListensOn2001AtStartButStaysZeroWhenLoadedLater) {
    // The file ends after the port, which is enough here: the records before the end are applied.
    n.put("preferences.cfg", "\"Ann\"\r\n0\r\n");
    n.start();
    EXPECT_EQ(n.st().connectionPort, 2001);
    EXPECT_TRUE(reachesNodeOn(2001));
    // Only the start-up turns 0 into 2001; a later load leaves the port at 0.
    n.node->cmdLoadPreferences_Click();
    EXPECT_EQ(n.st().connectionPort, 0);
}

TEST_F(Preferences, APortOutsideThePortsIsABadRecordAndTheDefaultIsListenedOn) {
    // Numbers the record reader takes and numbers it does not; none of them is a port.
    for (const std::string port : {"-5", "-32768", "40000", "65536", "x"}) {
        SCOPED_TRACE(port);
        // A node with a folder and a network of its own for each port, so no file or listening
        // socket is left from the round before. The fixture's n is not started.
        RecordsNode m;
        m.put("preferences.cfg", "\"Ann\"\r\n" + port + "\r\n1\r\n");
        m.start();
        EXPECT_EQ(m.st().connectionPort, 2001);
        const std::string said =
            "The port \"" + port +
            "\" in preferences.cfg is no port from 1 to 32767; port 2001 is used.";
        EXPECT_NE(m.form().txtOutput.text().find(said), std::string::npos)
            << m.form().txtOutput.text();
        // The record stops the load, and the file is written back with the port in force.
        EXPECT_EQ(m.form().ChkTransfers.get(), 0);
        // The line breaks on both sides make sure that 2001 stands as a whole record. A first
        // start leaves 0 in this place, but after a bad port the one in use is written.
        EXPECT_NE(m.read("preferences.cfg").find("\r\n2001\r\n"), std::string::npos);
        auto other = m.network.host("10.0.0.9");
        auto sock = other->createSocket();
        sock->connect("10.0.0.1", 2001);
        m.run();
        EXPECT_EQ(sock->state(), platform::kStateConnected);
    }
}

TEST_F(Preferences, AFileOfFiveRecordsAppliesThemAndIsWrittenWhole) {
    n.put("preferences.cfg", "\"Ann\"\r\n2345\r\n1\r\n1\r\n1\r\n");
    n.start();
    auto& f = n.form();
    EXPECT_EQ(f.txtName.get(), "Ann");
    EXPECT_EQ(n.st().connectionPort, 2345);
    EXPECT_EQ(f.ChkTransfers.get() + f.ChkIPs.get() + f.ChkTime.get(), 3);
    const std::string dir = n.start_.string();
    // The five records come back as read, and the other six get the values of a fresh window: the
    // first sharing option, no upload, an empty welcome text and the start folder twice.
    EXPECT_EQ(n.read("preferences.cfg"),
              "\"Ann\"\r\n2345\r\n1\r\n1\r\n1\r\n#TRUE#\r\n#FALSE#\r\n0\r\n\"\"\r\n\"" + dir +
                  "\"\r\n\"" + dir + "\"\r\n");
    EXPECT_TRUE(n.boxes().empty());
}

// Records before the bad one stay applied, and it and those after it keep the fresh values. With
// "3" for the first box, the load ends at once: the box stays 0 and the sharing option 0. With "2"
// it goes on to the single #FALSE#, which clears the first option, and the file ends before the
// second could be chosen, so optShare is -1.
TEST_F(Preferences, AnUnreadableRecordStopsTheLoadThereAndTheSettingsAreWrittenBack) {
    struct Case {
        const char* what;
        std::string tail;  // what follows "Ann" and port 2345
        int transfersAfter;
        int shareAfter;
    };
    const std::vector<Case> cases = {
        {"a box that is no number", "x\r\n1\r\n1\r\n", 0, 0},
        {"a box beyond its states", "3\r\n1\r\n1\r\n", 0, 0},
        {"a greyed box is a state", "2\r\n1\r\n1\r\n#FALSE#\r\n", 2, -1},
        {"an option that is no token", "1\r\n1\r\n1\r\nyes\r\n", 1, 0},
        {"a quote never closed", "1\r\n1\r\n1\r\n#FALSE#\r\n#TRUE#\r\n0\r\n\"Hi\r\n", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordsNode m;
        m.put("preferences.cfg", "\"Ann\"\r\n2345\r\n" + c.tail);
        m.start();
        EXPECT_EQ(m.form().txtName.get(), "Ann");
        EXPECT_EQ(m.st().connectionPort, 2345);
        EXPECT_EQ(m.form().ChkTransfers.get(), c.transfersAfter);
        EXPECT_EQ(m.form().optShare.get(), c.shareAfter);
        EXPECT_EQ(m.st().welcomeMessage, "");
        const std::string written = m.read("preferences.cfg");
        // The first three records take 16 bytes: 7 for "Ann" in its quotes, 6 for 2345 and 3 for
        // the box, line breaks included.
        EXPECT_EQ(written.substr(0, 16),
                  "\"Ann\"\r\n2345\r\n" + std::to_string(c.transfersAfter) + "\r\n");
        // One line feed for each of the eleven records. This count holds only while the welcome
        // text is empty, as a text of several lines brings line feeds of its own.
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 11);
    }
}

TEST_F(Preferences, ANameWithACommaKeepsThePartBeforeIt) {
    // The quotes carry the comma through the record reader, so it is the name as a whole that gets
    // cut, and the user is told once.
    n.put("preferences.cfg", "\"Ann,Bob\"\r\n2001\r\n");
    n.start();
    EXPECT_EQ(n.form().txtName.get(), "Ann");
    EXPECT_EQ(n.boxes(), std::vector<std::string>{"Your name can not include a comma."});
}

TEST_F(Preferences, AMultiLineWelcomeMessageSurvivesSaveAndLoad) {
    n.start();
    // The text holds an empty line and ends in a line break. Both lie inside the quotes, so only
    // the closing quote may end the record.
    const std::string message = "Welcome, friend.\r\n\r\nShare, and be shared with.\r\n";
    n.node->frmWelcome_Load();
    n.node->frmWelcome().txtWelcome = message;
    n.node->frmWelcome_Done();
    n.node->cmdSave_Click();
    EXPECT_NE(n.read("preferences.cfg").find("\r\n\"" + message + "\"\r\n"), std::string::npos);

    // Both the editor's text and the message in force are changed, so that the load has to set
    // each of them again.
    n.node->frmWelcome().txtWelcome = "other";
    n.st().welcomeMessage = "other";
    n.node->cmdLoadPreferences_Click();
    EXPECT_EQ(n.st().welcomeMessage, message);
    EXPECT_EQ(n.node->frmWelcome().txtWelcome.get(), message);

    n.start();  // and after a restart
    EXPECT_EQ(n.st().welcomeMessage, message);
}

// The save takes what txtWelcome holds, and cancelling does not put the earlier text back there.
TEST_F(Preferences, TheSavedWelcomeIsTheEditorsTextACancelledEditIncluded) {
    n.start();
    n.node->frmWelcome_Load();
    n.node->frmWelcome().txtWelcome = "edited, then cancelled";
    n.node->frmWelcome_Cancel();
    n.node->cmdSave_Click();
    EXPECT_NE(n.read("preferences.cfg").find("\r\n\"edited, then cancelled\"\r\n"),
              std::string::npos);
}

TEST_F(Preferences, AVanishedFolderIsReplacedByTheFolderInForce) {
    // This folder is never created; only its path goes into the file.
    const fs::path gone = n.root / "gone";
    n.put("preferences.cfg",
          "\"Ann\"\r\n2001\r\n0\r\n0\r\n0\r\n#TRUE#\r\n#FALSE#\r\n0\r\n\"\"\r\n\"" +
              n.down.string() + "\"\r\n\"" + gone.string() + "\"\r\n");
    n.start();
    EXPECT_EQ(n.form().Dir1.get(), n.down.string());
    EXPECT_EQ(n.form().Dir2.get(), n.start_.string());
    // The load has already written the file back, without a save by the user, so the missing
    // folder's path must be gone from it.
    const std::string written = n.read("preferences.cfg");
    EXPECT_EQ(written.find(gone.string()), std::string::npos);
    EXPECT_NE(written.find("\"" + n.down.string() + "\"\r\n\"" + n.start_.string() + "\"\r\n"),
              std::string::npos);
}

// optShare is the number of the chosen option, or -1 for none. With two #TRUE# records the first
// chooses option 0, then the second chooses 1 and so drops 0, which is saved as #FALSE#, #TRUE#.
// With two #FALSE# records the option chosen at the start is cleared and none takes its place.
TEST_F(Preferences, TheTwoSharingOptionsAreAppliedOneAfterTheOther) {
    struct Case {
        const char* read;  // records 6 and 7 as read
        int optShare;
        const char* saved;  // and as written back
    };
    const Case cases[] = {
        {"#TRUE#\r\n#FALSE#\r\n", 0, "#TRUE#\r\n#FALSE#\r\n"},
        {"#FALSE#\r\n#TRUE#\r\n", 1, "#FALSE#\r\n#TRUE#\r\n"},
        {"#TRUE#\r\n#TRUE#\r\n", 1, "#FALSE#\r\n#TRUE#\r\n"},
        {"#FALSE#\r\n#FALSE#\r\n", -1, "#FALSE#\r\n#FALSE#\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        RecordsNode m;
        const std::string head = "\"Ann\"\r\n2001\r\n0\r\n0\r\n0\r\n";
        const std::string tail =
            "0\r\n\"\"\r\n\"" + m.start_.string() + "\"\r\n\"" + m.start_.string() + "\"\r\n";
        m.put("preferences.cfg", head + c.read + tail);
        m.start();
        EXPECT_EQ(m.form().optShare.get(), c.optShare);
        m.node->cmdSave_Click();
        // Only the two option records may differ from what was read; head and tail must return
        // byte for byte.
        EXPECT_EQ(m.read("preferences.cfg"), head + c.saved + tail);
    }
}

TEST_F(Preferences, LoadAppliesTheNameWhileTheNameFieldIsLocked) {
    n.start();
    n.node->cmdSave_Click();
    n.form().txtNameEnabled = false;  // as while a connection is open
    n.form().txtName = "Changed";
    n.node->cmdLoadPreferences_Click();
    // Newbie is the name that the save above put in the file. The lock does not keep a load from
    // setting the field.
    EXPECT_EQ(n.form().txtName.get(), "Newbie");
}

TEST_F(Preferences, ASaveThatCannotBeMadeKeepsTheFileAndTheSettings) {
    n.start();
    n.form().txtName = "Ann";
    n.node->cmdSave_Click();
    const std::string good = n.read("preferences.cfg");
    // From here on the window differs from the file, so a failed save that touched either one
    // would be noticed.
    n.form().txtName = "Bob";
    n.form().ChkIPs = 1;
    struct Fault {
        const char* what;
        bool refused;
        std::optional<std::size_t> room;
    };
    // Nine bytes take the name record, 7 with its line break, and the "20" of port 2001, so the
    // write breaks off inside the second record.
    for (const Fault f : {Fault{"a read-only folder", true, std::nullopt},
                          Fault{"a disk full half-way", false, std::size_t{9}}}) {
        SCOPED_TRACE(f.what);
        n.files.writesRefused = f.refused;
        n.files.bytesUntilFull = f.room;
        // Drops the boxes of the round before, as exactly one is expected for each fault.
        n.view.clear();
        n.node->cmdSave_Click();
        EXPECT_EQ(n.read("preferences.cfg"), good);
        // The list includes hidden entries, so a half-written file left beside the good one would
        // show up.
        EXPECT_EQ(n.entries(), std::vector<std::string>{"preferences.cfg"});
        EXPECT_EQ(n.form().txtName.get(), "Bob");
        EXPECT_EQ(n.form().ChkIPs.get(), 1);
        ASSERT_EQ(n.boxes().size(), 1u);
        EXPECT_NE(n.boxes()[0].find("could not save the preferences"), std::string::npos);
    }
}

TEST_F(Preferences, AReadOnlyFolderStillLoadsAndLosesNothing) {
    const std::string five = "\"Ann\"\r\n2345\r\n1\r\n1\r\n1\r\n";
    n.put("preferences.cfg", five);
    // The file could still be put there because put writes straight to the folder; only what the
    // node writes goes through files and is refused.
    n.files.writesRefused = true;
    n.start();
    // The load's own save fails silently; what was read stays applied.
    EXPECT_EQ(n.form().txtName.get(), "Ann");
    EXPECT_EQ(n.st().connectionPort, 2345);
    // A load of five records would otherwise write the file out to all eleven, so the unchanged
    // bytes show that this write was refused.
    EXPECT_EQ(n.read("preferences.cfg"), five);
    EXPECT_TRUE(n.boxes().empty());
}

}  // namespace
}  // namespace qb::recordstest
