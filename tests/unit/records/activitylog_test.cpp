// The activity log: started and stopped lines, the category entries, and the dated files it
// is saved to.

#include "records/activitylog.h"

#include <gtest/gtest.h>

#include "core/filenames.h"
#include "unit/records/recordsnode.h"

namespace qb::recordstest {
using namespace std::string_literals;
namespace {

using Lines = std::vector<std::string>;

// The clock's date and time are fixed texts, so log lines and file names can be compared exactly.
// They are set after the start, and each test gets a node of its own.
class ActivityLog : public ::testing::Test {
protected:
    void SetUp() override {
        n.start();
        n.clock.setShortDate("5/27/01");
        n.clock.setLongTime("3:45:12 PM");
    }
    RecordsNode n;
};

TEST_F(ActivityLog, StartAndStopAddTheirLinesAndSetPanelFour) {
    auto& f = n.form();
    EXPECT_EQ(f.StatusBar1[3].get(), "Log: Off");
    EXPECT_FALSE(f.cmdSaveLogEnabled.get());
    n.node->Command6_Click();
    EXPECT_EQ(f.StatusBar1[3].get(), "Log: On");
    EXPECT_TRUE(f.cmdSaveLogEnabled.get());
    // The flag holds -1 for on and 0 for off, so a comparison with 1 would miss the on state.
    EXPECT_EQ(n.st().loggingEnabled, -1);
    n.node->Command5_Click();
    // A second stop is not ignored: it adds another line although logging is already off.
    n.node->Command5_Click();
    EXPECT_EQ(f.StatusBar1[3].get(), "Log: Off");
    EXPECT_TRUE(f.cmdSaveLogEnabled.get()) << "stopping leaves the button as it is";
    EXPECT_EQ(n.st().loggingEnabled, 0);
    EXPECT_EQ(f.lstLogging.items(), (Lines{"** Logging started: 5/27/01 3:45:12 PM",
                                           "** Logging stopped: 5/27/01 3:45:12 PM",
                                           "** Logging stopped: 5/27/01 3:45:12 PM"}));
}

TEST_F(ActivityLog, ThreeSavesInADayMakeFilesOneTwoThree) {
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        // The save empties the list, so each pass starts logging again to get its first line back.
        // Starting while logging is already on still adds the line.
        n.node->Command6_Click();
        n.form().lstLogging.add("Ann(10.0.0.2) Connected.");
        n.form().lstLogging.add("Hello, \"world\"");
        n.node->cmdSaveLog_Click();
        EXPECT_EQ(n.form().lstLogging.count(), 0);
        // Each entry becomes one quoted line ending in "\r\n". Double quotes inside an entry turn
        // into single ones, which keeps the outer pair unambiguous.
        EXPECT_EQ(n.read("Log_5_27_01." + std::to_string(i)),
                  "\"** Logging started: 5/27/01 3:45:12 PM\"\r\n"
                  "\"Ann(10.0.0.2) Connected.\"\r\n"
                  "\"Hello, 'world'\"\r\n");
    }
    EXPECT_EQ(n.entries(),
              (Lines{"Log_5_27_01.1", "Log_5_27_01.2", "Log_5_27_01.3", "preferences.cfg"}));
    // The flag, the panel and the button stay as they were.
    EXPECT_EQ(n.st().loggingEnabled, -1);
    EXPECT_EQ(n.form().StatusBar1[3].get(), "Log: On");
}

TEST_F(ActivityLog, AnEmptyListStillTakesTheDaysNumber) {
    // An empty list still creates a file, of no bytes, and that file makes the next save move on
    // to number 2.
    n.node->cmdSaveLog_Click();
    EXPECT_TRUE(n.has("Log_5_27_01.1"));
    EXPECT_EQ(n.read("Log_5_27_01.1"), "");
    n.node->cmdSaveLog_Click();
    EXPECT_TRUE(n.has("Log_5_27_01.2"));
}

TEST_F(ActivityLog, TheFirstFreeNumberIsTakenAndFiftyOneOnceFiftyAreTaken) {
    // With 1 and 3 present the save fills the gap at 2; it does not continue after the highest
    // number.
    n.put("Log_5_27_01.1", "");
    n.put("Log_5_27_01.3", "");
    n.form().lstLogging.add("two");
    n.node->cmdSaveLog_Click();
    EXPECT_EQ(n.read("Log_5_27_01.2"), "\"two\"\r\n");

    // With 1 to 50 taken, both saves go to 51. The second replaces the first one's content, so
    // file 51 holds only the latest list and no file 52 appears.
    for (int i = 1; i <= 50; ++i) n.put("Log_5_27_01." + std::to_string(i), "old");
    for (const char* line : {"first", "second"}) {
        n.form().lstLogging.add(line);
        n.node->cmdSaveLog_Click();
        EXPECT_EQ(n.read("Log_5_27_01.51"), "\"" + std::string(line) + "\"\r\n");
    }
    EXPECT_FALSE(n.has("Log_5_27_01.52"));
    EXPECT_EQ(n.read("Log_5_27_01.50"), "old");
}

TEST(LogFileName, IsBuiltFromTheShortDatesParts) {
    struct Case {
        std::string date;
        std::string base;
    };
    const std::vector<Case> cases = {
        {"5/27/01", "Log_5_27_01."},
        {"12/21/26", "Log_12_21_26."},
        {"27/05/2001", "Log_27_05_2001."},
        {"5/27", "Log_5_27_."},
        {"1/2/3/4", "Log_1_2_3-4."},
        {"//", "Log___."},
        // Other locales write the date with other separators, or with none.
        {"27.05.01", "Log_27_05_01."},
        {"2001-05-27", "Log_2001_05_27."},
        {"01. 5. 27.", "Log_01_5_27."},
        {"May 27, 2001", "Log_May_27_2001."},
        {"27 May 2001 A.D.", "Log_27_May_2001-A-D."},
        {"20010527", "Log_20010527__."},
        {"2001\xe5\xb9\xb4"
         "5\xe6\x9c\x88"
         "27\xe6\x97\xa5",
         "Log_2001\xe5\xb9\xb4"
         "5\xe6\x9c\x88"
         "27\xe6\x97\xa5__."},
        {"", "Log___."},
        // Nothing that a file name cannot hold gets through.
        {"a\\b/c:d/e\0f"s, "Log_a-b_c-d_e-f."},
        {"..\\../x", "Log_-----_x_."},
        {"1\t2\r\n3", "Log_1_2_3."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.date));
        const std::string base = records::ActivityLog::baseName(c.date);
        EXPECT_EQ(base, c.base);
        EXPECT_TRUE(core::isPlainFileName(base + "51"));
    }
}

TEST_F(ActivityLog, ADateWithoutSlashesStillSavesAFile) {
    n.clock.setShortDate("27.05.2001");
    n.form().lstLogging.add("line");
    n.node->cmdSaveLog_Click();
    EXPECT_EQ(n.read("Log_27_05_2001.1"), "\"line\"\r\n");
    EXPECT_EQ(n.form().lstLogging.count(), 0);
}

TEST_F(ActivityLog, ASaveThatCannotBeMadeKeepsTheList) {
    n.form().lstLogging.add("keep me");
    n.form().lstLogging.add("and me");
    // Two kinds of failure are tried in turn: first no write is accepted at all, then the space
    // runs out after 5 bytes, in the middle of the first entry.
    n.files.writesRefused = true;
    n.node->cmdSaveLog_Click();
    n.files.writesRefused = false;
    n.files.bytesUntilFull = 5;
    n.node->cmdSaveLog_Click();
    EXPECT_EQ(n.form().lstLogging.items(), (Lines{"keep me", "and me"}));
    // The interrupted save leaves no partial file behind. That is also why the save that succeeds
    // below still gets number 1.
    EXPECT_EQ(n.entries(), Lines{"preferences.cfg"});
    EXPECT_TRUE(n.boxes().empty());
    n.files.bytesUntilFull.reset();
    n.node->cmdSaveLog_Click();
    EXPECT_EQ(n.read("Log_5_27_01.1"), "\"keep me\"\r\n\"and me\"\r\n");
}

}  // namespace
}  // namespace qb::recordstest
