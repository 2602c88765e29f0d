// Ending the program with settings that differ from "preferences.cfg": one question, Save /
// Don't Save / Cancel, and the end only once the answer allows it.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "unit/records/recordsnode.h"

namespace qb::recordstest {
namespace {

using platform::SaveAnswer;

// Holds mayEnd to its contract: it returns true when the program may end at once, and false after
// putting a question to the user. The callback runs only after an answer that lets the program
// end, so a caller that gets true must end the program itself. The settings in force are compared
// with preferences.cfg as it stands, or with the start-up settings when there is no file. The
// usual path is to start a node, change something, try to end, and answer through the view. Table
// rows each build a node of their own, so nothing carries over between them.
class ExitQuestion : public ::testing::Test {
protected:
    // The user ends the program; true when it ended at once.
    bool tryToEnd() {
        // The callback adds to ended, but a try that returns true leaves the count alone, so tests
        // look at both the result and the count.
        return n.node->mayEnd([this] { ++ended; });
    }
    RecordsNode n;
    int ended = 0;
};

TEST_F(ExitQuestion, SettingsAsTheFileHoldsThemAskNothing) {
    struct Case {
        const char* what;
        // Runs on a node not yet started, so it can lay down a file or refuse writes for the start
        // to meet.
        std::function<void(RecordsNode&)> before;  // before the start
        std::function<void(RecordsNode&)> after;   // after it
    };
    // The first and fourth rows take port 0 from both sides: a file with 0 beside a node on 2001,
    // and a load that sets the node itself to 0. Both must count as unchanged, or a user who never
    // touched the port would be asked.
    const Case cases[] = {
        {"a first start: the file holds port 0 and the node is on 2001", [](RecordsNode&) {},
         [](RecordsNode&) {}},
        {"a change saved with Save Current Preferences", [](RecordsNode&) {},
         [](RecordsNode& m) {
             m.form().txtName = "Ann";
             m.node->cmdSave_Click();
         }},
        {"a change undone", [](RecordsNode&) {},
         [](RecordsNode& m) {
             // Ticking and unticking ends at the value the file holds. Settings are compared by
             // value, so a mere note that something was touched would wrongly ask here.
             m.form().ChkIPs = 1;
             m.form().ChkIPs = 0;
         }},
        {"Load Preferences of a file with port 0 leaves port 0",
         [](RecordsNode& m) { m.put("preferences.cfg", "\"Ann\"\r\n0\r\n"); },
         [](RecordsNode& m) { m.node->cmdLoadPreferences_Click(); }},
        {"no file can be written, and nothing changed since the start",
         [](RecordsNode& m) { m.files.writesRefused = true; }, [](RecordsNode&) {}},
        {"what the node alone changes: the transcript, the log, the favourites",
         [](RecordsNode&) {},
         [](RecordsNode& m) {
             // None of these three has a record in preferences.cfg, so none may make the settings
             // look changed.
             m.node->Command6_Click();
             m.form().lstLogging.add("a line");
             m.connect().lstFavName.add("Bob");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordsNode m;
        c.before(m);
        m.start();
        c.after(m);
        int endedHere = 0;
        EXPECT_TRUE(m.node->mayEnd([&] { ++endedHere; }));
        EXPECT_TRUE(m.view.questions().empty());
        EXPECT_EQ(endedHere, 0) << "the caller ends the program itself when it may";
    }
}

TEST_F(ExitQuestion, EachChangedSettingAsks) {
    // Each entry moves a single setting away from its start value, so a setting missing from the
    // comparison fails in its own row.
    const std::function<void(RecordsNode&)> changes[] = {
        [](RecordsNode& m) { m.form().txtName = "Ann"; },
        [](RecordsNode& m) { m.st().connectionPort = 2345; },
        [](RecordsNode& m) { m.form().ChkTransfers = 1; },
        [](RecordsNode& m) { m.form().optShare = 1; },
        [](RecordsNode& m) { m.form().ChkUpload = 1; },
        [](RecordsNode& m) { m.node->frmWelcome().txtWelcome = "Hello"; },
        [](RecordsNode& m) { m.node->setShareFolder(m.down.string()); },
    };
    // Names the failing row in the trace: 0 is the name, 1 the port, 6 the share folder.
    int i = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(i++);
        RecordsNode m;
        m.start();
        change(m);
        EXPECT_FALSE(m.node->mayEnd([] {}));
        ASSERT_EQ(m.view.questions().size(), 1u);
        EXPECT_EQ(m.view.questions()[0], "Save the changed preferences before quitting?");
    }
}

TEST_F(ExitQuestion, TheAnswersSaveQuitOrKeepTheProgramRunning) {
    struct Case {
        SaveAnswer answer;
        bool ends;
        bool saved;
    };
    for (const Case c :
         {Case{SaveAnswer::Save, true, true}, Case{SaveAnswer::DontSave, true, false},
          Case{SaveAnswer::Cancel, false, false}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        RecordsNode m;
        m.start();
        // Read after the start, so it holds what the first start wrote; the answers that do not
        // save must leave exactly these bytes.
        const std::string before = m.read("preferences.cfg");
        m.form().txtName = "Ann";
        int endedHere = 0;
        ASSERT_FALSE(m.node->mayEnd([&] { ++endedHere; }));
        EXPECT_EQ(endedHere, 0) << "nothing happens before the answer";
        m.view.answerSave(c.answer);
        EXPECT_EQ(endedHere, c.ends ? 1 : 0);
        // The name is the first record, so the saved file has "Ann" in quotes at position 0; any
        // other result of find means the name was not saved.
        EXPECT_EQ(m.read("preferences.cfg").find("\"Ann\"") == 0, c.saved);
        if (!c.saved) {
            EXPECT_EQ(m.read("preferences.cfg"), before);
        }
        EXPECT_TRUE(m.boxes().empty());
        // After an answer that ends the program its last steps ask nothing more.
        EXPECT_EQ(m.node->mayEnd([&] { ++endedHere; }), c.ends);
        // Answered questions stay in this list. After Save or Don't Save the second try adds none
        // and the count stays 1; after Cancel it makes 2.
        EXPECT_EQ(m.view.questions().size(), c.ends ? 1u : 2u) << "Cancel: a later try asks again";
    }
}

TEST_F(ExitQuestion, IsAskedOnceHoweverOftenTheUserTries) {
    n.start();
    n.form().ChkTime = 1;
    EXPECT_FALSE(tryToEnd());
    EXPECT_FALSE(tryToEnd());  // the close box, then the menu, while the question is up
    EXPECT_EQ(n.view.pendingQuestions(), 1u);
    n.view.answerSave(SaveAnswer::DontSave);
    EXPECT_EQ(ended, 1) << "only the try that asked ends the program";
}

TEST_F(ExitQuestion, ASaveThatFailsSaysSoAndTheProgramGoesOn) {
    n.start();
    const std::string before = n.read("preferences.cfg");
    n.form().txtName = "Ann";
    // Refused only after the start, so there is a file on disk for the failed save to leave alone.
    n.files.writesRefused = true;
    ASSERT_FALSE(tryToEnd());
    n.view.answerSave(SaveAnswer::Save);
    // A Save that could not be made calls the end off, since ending now would lose the change.
    EXPECT_EQ(ended, 0);
    ASSERT_EQ(n.boxes().size(), 1u);
    EXPECT_EQ(n.boxes()[0], "Quinbarrow could not save the preferences in " + n.app.string() +
                                "/; the file there was left as it was.");
    EXPECT_EQ(n.read("preferences.cfg"), before);
    // The user may try again, and end without saving.
    ASSERT_FALSE(tryToEnd());
    // Writes are still refused, but this answer needs none, so the program can end.
    n.view.answerSave(SaveAnswer::DontSave);
    EXPECT_EQ(ended, 1);
}

TEST_F(ExitQuestion, WithNoFileTheStartUpSettingsAreTheMeasure) {
    // Set before the start, so that the first start cannot create its file either.
    n.files.writesRefused = true;
    n.start();
    ASSERT_FALSE(n.has("preferences.cfg"));
    n.form().ChkUpload = 1;
    EXPECT_FALSE(tryToEnd());
    n.view.answerSave(SaveAnswer::Cancel);
    // Back to the start value: with no file to compare with, this alone makes the settings count
    // as unchanged again.
    n.form().ChkUpload = 0;
    EXPECT_TRUE(tryToEnd());
}

TEST_F(ExitQuestion, AFileChangedBehindTheNodesBackCounts) {
    n.start();
    // No setting of the node moves here. The question comes because the file is compared as it is
    // at the moment of the try, not as it was at the start.
    n.put("preferences.cfg", "\"Someone else\"\r\n");
    EXPECT_FALSE(tryToEnd());
}

TEST_F(ExitQuestion, SavesSayInTheStatusLineWhatWentWhere) {
    n.start();
    // The log's file name is built from this date with the slashes turned into underscores, so
    // 5/27/01 gives Log_5_27_01, followed by a number.
    n.clock.setShortDate("5/27/01");
    const std::string prefs = n.app.string() + "/preferences.cfg";
    n.node->cmdSave_Click();
    EXPECT_EQ(n.form().statusMessage.get(), "Preferences saved to " + prefs + ".");
    n.files.writesRefused = true;
    n.node->cmdSave_Click();
    EXPECT_EQ(n.form().statusMessage.get(),
              "Preferences not saved: " + prefs + " could not be written.");
    n.node->cmdSaveLog_Click();
    EXPECT_EQ(n.form().statusMessage.get(), "Log not saved: " + n.app.string() +
                                                "/Log_5_27_01.1 could not be written; the log "
                                                "was kept.");
    n.files.writesRefused = false;
    // The refused save left no file behind, so this one still gets the number 1.
    n.node->cmdSaveLog_Click();
    EXPECT_EQ(n.form().statusMessage.get(),
              "Log saved to " + n.app.string() + "/Log_5_27_01.1 and cleared.");
}

}  // namespace
}  // namespace qb::recordstest
