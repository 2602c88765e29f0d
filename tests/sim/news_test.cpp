// News for a user who may be looking elsewhere: what peers and transfers do that the node tells
// its view of, once each, and the setting that turns it off, kept in a file of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "conversation/voiceclip.h"
#include "core/filenames.h"
#include "records/newssetting.h"
#include "sharing/transfers.h"
#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

namespace fs = std::filesystem;
using Kind = platform::News::Kind;

// One piece of news reduced to plain values. The defaulted comparison lets a test match the whole
// list at once, so an extra, missing, repeated or reordered entry fails it.
struct Told {
    Kind kind;
    std::string peer, text, reason;
    bool operator==(const Told&) const = default;
};

std::vector<Told> told(const Host& h) {
    std::vector<Told> out;
    for (const auto& n : h.view.newsTold()) out.push_back({n.kind, n.peer, n.text, n.reason});
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Told.
// Without it a failed comparison would show raw bytes instead of the fields.
void PrintTo(const Told& t, std::ostream* os) {
    *os << "{" << static_cast<int>(t.kind) << ", " << t.peer << ", " << t.text << ", " << t.reason
        << "}";
}

// Each test runs twice, with the parameter true for the lane and false for the plain wire; both
// hosts get the same value.
class News : public ::testing::TestWithParam<bool> {
protected:
    // Connecting already leaves a welcome in the news, so a test that expects an exact list calls
    // clear() first unless the welcome is what it checks.
    void SetUp() override {
        w.connect(ann, bob);
        w.run();
    }
    void download(const std::string& name) { w.askFor(ann, "Bob", name); }
    static void say(Host& h, const std::string& line) {
        h.form().txtSend = line;
        h.node->cmdSend_Click();
    }
    void clear() {
        ann.view.clear();
        bob.view.clear();
    }

    // The world is declared before the hosts because members are initialised in this order and
    // both references come from it.
    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann", {}, GetParam());
    Host& bob = w.addHost("10.0.0.2", "Bob", {}, GetParam());
};

INSTANTIATE_TEST_SUITE_P(Lanes, News, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "lane" : "plain"; });

TEST_P(News, TheWelcomeAChatLineAndEachSideOfADownloadAreNewsOnceEach) {
    // The welcomes of the connect in SetUp.
    const std::vector<Told> annWelcomed = {{Kind::Welcome, "Bob", bob.st().welcomeMessage, {}}};
    EXPECT_EQ(told(ann), annWelcomed);
    clear();

    say(bob, "Кот Cat, are you there?");
    w.run();
    // The plain wire carries the code page only.
    const std::string heard = GetParam() ? "Кот Cat, are you there?" : "??? Cat, are you there?";
    EXPECT_EQ(told(ann), (std::vector<Told>{{Kind::Chat, "Bob", heard, {}}}));
    // One's own line is no news.
    EXPECT_TRUE(told(bob).empty());
    clear();

    bob.put("share", "a.txt", everyByte(30'000));
    download("a.txt");
    w.run();
    EXPECT_EQ(told(ann), (std::vector<Told>{{Kind::Downloaded, "Bob", "a.txt", {}}}));
    EXPECT_EQ(told(bob), (std::vector<Told>{{Kind::Uploaded, "Ann", "a.txt", {}}}));
}

TEST_P(News, ADownloadCutShortIsNewsWithItsReasonAndOneTheUserCancelledIsNone) {
    bob.put("share", "big.bin", everyByte(400'000, 5));
    download("big.bin");
    // Waits until some bytes have arrived, so the cancel below hits a download under way and not a
    // request still unanswered.
    ASSERT_TRUE(w.runUntil([&] {
        const auto& r = ann.node->transferRecords().records();
        return !r.empty() && r.back().bytes > 0;
    }));
    clear();
    const int id = ann.node->transferRecords().records().back().id;
    ann.node->cmdCancelTransfer_Click(id);
    w.run();
    EXPECT_TRUE(told(ann).empty());

    bob.node->cmdClearTransfers_Click();
    ann.node->cmdClearTransfers_Click();
    // Time passes the stall wait before the news is cleared, so anything the cancelled transfer
    // still causes by then cannot be mistaken for news of the second download.
    w.scheduler.runFor(sharing::stallWaitMs + 1'000);
    clear();
    download("big.bin");
    w.cut(World::Cut::SenderDrops, ann, "Ann", bob, "Bob");
    w.run();
    const auto& records = ann.node->transferRecords().records();
    ASSERT_FALSE(records.empty());
    // The expected entry below takes its reason from this same record, so without this check two
    // empty reasons would match and the test would prove nothing.
    ASSERT_FALSE(records.back().reason.empty());
    EXPECT_EQ(told(ann),
              (std::vector<Told>{{Kind::DownloadFailed, "Bob", "big.bin", records.back().reason}}));
}

TEST_P(News, AVoiceClipIsNewsWhenItIsPlayedNotAsADownload) {
    ann.recorder.setRecordedBytes(everyByte(5000, 9));
    ann.recorder.press(platform::RecorderButton::Record);
    // The recording runs 100 ms past the clip timer before the clip is sent.
    w.run(conversation::clipTimerMs + 100);
    clear();
    ann.select("Bob");
    ann.node->cmdSendSound_Click();
    w.run();
    ASSERT_EQ(bob.recorder.plays(), 1);
    // The whole list is compared, so a Downloaded entry beside the played clip would fail here.
    EXPECT_EQ(told(bob), (std::vector<Told>{{Kind::ClipPlayed, "Ann", {}, {}}}));
    EXPECT_TRUE(told(ann).empty());
}

TEST_P(News, TurnedOffThereIsNoneAndTheChoiceOutlivesTheRun) {
    const fs::path setting = ann.app / core::newsSettingFileName;
    const fs::path preferences = ann.app / "preferences.cfg";
    const bool hadPreferences = fs::exists(preferences);
    const std::string preferencesBefore = hadPreferences ? readFile(preferences) : "";
    clear();

    ann.form().chkNotify = 0;
    // The world has not run since the box was changed: setting it writes the file and the status
    // message at once.
    EXPECT_EQ(readFile(setting), "#FALSE#\r\n");
    EXPECT_NE(ann.form().statusMessage.get().find(setting.string()), std::string::npos);
    say(bob, "anyone?");
    w.run();
    EXPECT_TRUE(told(ann).empty());
    // The preferences file is not touched by it.
    EXPECT_EQ(fs::exists(preferences), hadPreferences);
    if (hadPreferences) {
        EXPECT_EQ(readFile(preferences), preferencesBefore);
    }

    // The next start on the same folder begins with it off.
    const fs::path next = w.root / "10.0.0.3" / "app";
    // The folder is filled before the host is added, because the setting is read when the node
    // starts.
    fs::create_directories(next);
    fs::copy_file(setting, next / core::newsSettingFileName);
    Host& again = w.addHost("10.0.0.3", "Ann2", {}, GetParam());
    EXPECT_EQ(again.form().chkNotify.get(), 0);
    // Loading it writes nothing.
    EXPECT_EQ(readFile(next / core::newsSettingFileName), "#FALSE#\r\n");

    ann.form().chkNotify = 1;
    EXPECT_EQ(readFile(setting), "#TRUE#\r\n");
    say(bob, "now?");
    w.run();
    // Only the new line is listed: "anyone?", heard while the box was off, was dropped and not
    // saved up for later.
    EXPECT_EQ(told(ann), (std::vector<Told>{{Kind::Chat, "Bob", "now?", {}}}));
}

// News is on by default: a missing, empty or unreadable setting leaves the box at 1, and only the
// bare #FALSE# gives 0.
TEST(NewsSetting, OnlyAFileThatSaysNoTurnsItOff) {
    struct Case {
        const char* what;
        const char* bytes;  // nullptr: no file
        int box;
    };
    const std::vector<Case> cases = {
        {"no file", nullptr, 1},
        {"no", "#FALSE#\r\n", 0},
        {"yes", "#TRUE#\r\n", 1},
        {"empty", "", 1},
        {"a quoted no is a text", "\"#FALSE#\"\r\n", 1},
        {"garbage", "\x01\xff\"", 1},
    };
    World w;
    int k = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ip = "10.0.0." + std::to_string(k++);
        const fs::path app = w.root / ip / "app";
        fs::create_directories(app);
        // A null pointer leaves the file out, while an empty string still creates one of zero
        // length. Binary mode keeps the bytes as listed, line ends included.
        if (c.bytes) std::ofstream(app / core::newsSettingFileName, std::ios::binary) << c.bytes;
        Host& h = w.addHost(ip, "H");
        EXPECT_EQ(h.form().chkNotify.get(), c.box);
    }
}

}  // namespace
}  // namespace qb::sharingtest
