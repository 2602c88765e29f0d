// News that reaches a user whose window is not in front, through a session bus of the test's
// own with a small notification server on it: two whole nodes on real loopback connections
// (Ann 127.0.0.111 with her window, Bob 127.0.0.112), Ann's window behind another one.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "eventloop.h"
#include "platform/qt/dbusnotifier.h"
#include "privatebus.h"
#include "sharing/transferrecords.h"
#include "ui/newsdesk.h"
#include "windowhost.h"

namespace qb::qttest {
namespace {

namespace fs = std::filesystem;
using ui::NewsDesk;

// Long enough for any note a burst could still give to have been sent.
constexpr int quietMs = NewsDesk::holdMs + 500;

// Drives a NewsDesk through the whole path of a note: a line or file from Bob reaches Ann's node,
// her view's onNews hands it to the desk, and the desk sends it through a DBusNotifier to the fake
// server, whose list of notes the tests read. When that server is absent, the desk's alert
// callback is counted instead. start() must finish before a test acts, since it connects the
// nodes, hooks up the desk and leaves Ann's window inactive. Tests expecting silence wait quietMs,
// so a held note would have had time to appear.
class Notes : public ::testing::Test {
protected:
    void SetUp() override { start(true); }
    // serverUp false: a bus with no notification server on it.
    void start(bool serverUp, bool markup = false) {
        // A failed ASSERT leaves only start(); the framework then skips the test body but still
        // runs TearDown, which may therefore find members unset.
        ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
        if (serverUp) {
            // The server is on the bus before the notifier is built, and each has its own
            // connection, as two separate programs would.
            server = std::make_unique<FakeNotifications>(bus.connect(), markup);
            ASSERT_TRUE(server->registered());
        }
        std::random_device rd;
        root = fs::temp_directory_path() / ("qb-notes-" + std::to_string(rd()));
        // One port has to be free on both addresses, because both nodes are given the same number.
        port = freePortOn({QHostAddress("127.0.0.111"), QHostAddress("127.0.0.112")});
        ASSERT_NE(port, 0);
        ann = std::make_unique<WindowHost>("127.0.0.111", "Ann", root, port);
        // Bob without windows: his program is on another machine.
        bob = std::make_unique<QtHost>("127.0.0.112", "Bob", port);
        // Written before setShareFolder, since a file added after the folder is read is not listed
        // until it is set again.
        write(bob->dir / "share" / "report.bin", std::string(200'000, 'r'));
        bob->node->setShareFolder((bob->dir / "share").string());
        ann->node->cmdConnect_Click(bob->address);
        ASSERT_TRUE(spinUntil([&] {
            return ann->node->frmMain().tvwConnects.contains("Bob" + bob->address) &&
                   bob->node->frmMain().tvwConnects.contains("Ann" + ann->address);
        }));
        spinFor(400);  // the introductions and welcomes go by
        notifier = std::make_unique<platform::qt::DBusNotifier>(bus.connect());
        // Built only after the wait above: a welcome is news too, and one reaching the desk would
        // add a note and upset the counts in the tests.
        desk = std::make_unique<NewsDesk>(*ann->window, ann->node->frmMain(), *notifier);
        desk->alert = [this] { ++alerts; };
        ann->view.onNews = [this](const platform::News& n) { desk->news(n); };
        // The user goes to another program's window: none of this one's is active. (A window
        // of this process that stays active would be one of the program's own.)
        other.setWindowTitle(QStringLiteral("another program"));
        other.show();
        other.activateWindow();
        ASSERT_TRUE(spinUntil([&] { return other.isActiveWindow(); }));
        other.hide();
        ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == nullptr; }));
    }
    // Takes things down from user to used: first the callback that captures this fixture and calls
    // the desk, then the desk, the notifier it was given, and the hosts. The server goes last, and
    // the bus outlives them all as an earlier member.
    void TearDown() override {
        if (ann) ann->view.onNews = nullptr;
        desk.reset();
        notifier.reset();
        bob.reset();
        endHosts({&ann}, root);
        server.reset();
    }
    // Returns without waiting; the line travels once the event loop runs, so callers spin until
    // they see its effect.
    void say(const std::string& line) {
        bob->node->frmMain().txtSend = line;
        bob->node->cmdSend_Click();
    }
    // Counts every note sent, including one that replaces another: a note and its replacement make
    // two here, though a user would see one.
    std::size_t noteCount() const { return server ? server->notes.size() : 0; }
    // The notes so far, for a failure's message.
    std::string notesText() const {
        std::string out;
        if (!server) return out;
        for (const auto& n : server->notes)
            out += "[" + std::to_string(n.id) + "<" + std::to_string(n.replaces) + " " +
                   n.summary.toStdString() + " | " + n.body.toStdString() + "] ";
        return out;
    }
    ::testing::AssertionResult waitForNotes(std::size_t n) {
        // Passes only on exactly n: a burst that has already given more fails as well. An extra
        // note arriving later goes unseen, which is why tests follow up with spinFor(quietMs).
        if (spinUntil([&] { return noteCount() >= n; }, 10'000) && noteCount() == n)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "notes: " << notesText();
    }
    // Ann asks for Bob's report.bin, by the node's own calls: the window is not touched.
    void download() {
        // The request needs a peer selected, then that peer's listing, then a file selected. Bob
        // shares one file, so a count of 1 means the listing is in and index 0 is report.bin. The
        // transfer may still be running on return.
        core::MainForm& f = ann->node->frmMain();
        f.tvwConnects.select("Bob" + bob->address);
        ann->node->Command1_Click();
        ASSERT_TRUE(spinUntil([&] { return f.lstFiles.count() == 1; }));
        f.lstFiles.select(0);
        ann->node->cmdRequestFile_Click();
    }

    // Declared before everything that connects to it, so it is destroyed after them.
    PrivateBus bus;
    std::unique_ptr<FakeNotifications> server;
    fs::path root;
    int port = 0;
    std::unique_ptr<WindowHost> ann;
    std::unique_ptr<QtHost> bob;
    std::unique_ptr<platform::qt::DBusNotifier> notifier;
    std::unique_ptr<NewsDesk> desk;
    QWidget other;
    int alerts = 0;
};

TEST_F(Notes, AChatLineAndAFinishedDownloadAreOneNoteEachAndAClickShowsTheirPage) {
    say("Are you there? The report is in my share folder, take it when you like.");
    ASSERT_TRUE(waitForNotes(1));
    // A copy, so it stays good while later notes are added to the server's list.
    const FakeNotifications::Note chat = server->notes[0];
    EXPECT_EQ(chat.summary, QStringLiteral("Bob"));
    EXPECT_EQ(
        chat.body,
        QStringLiteral("Are you there? The report is in my share folder, take it when you like."));
    EXPECT_EQ(chat.app, QStringLiteral("Quinbarrow"));
    // In the desktop notification protocol, 0 means a new note and any other value is the id of
    // the note to replace.
    EXPECT_EQ(chat.replaces, 0u);
    // The action named default is the one a server invokes when the note itself is clicked.
    EXPECT_TRUE(chat.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(chat.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("quinbarrow"));
    EXPECT_EQ(chat.hints.value(QStringLiteral("category")).toString(),
              QStringLiteral("im.received"));

    download();
    ASSERT_TRUE(waitForNotes(2));
    const FakeNotifications::Note done = server->notes[1];
    EXPECT_EQ(done.summary, QStringLiteral("Download finished"));
    EXPECT_EQ(done.body, QStringLiteral("report.bin from Bob"));
    // A note of its own, beside the chat's.
    EXPECT_EQ(done.replaces, 0u);
    EXPECT_NE(done.id, chat.id);
    spinFor(quietMs);
    EXPECT_EQ(noteCount(), 2u) << notesText();
    EXPECT_EQ(alerts, 0);

    // A click on the download's note: the window in front, on the Download page; both notes go.
    ann->node->frmMain().SSTab1 = 3;
    // The form was just put on page 3, so finding page 1 afterwards shows that the click chose it.
    server->click(done.id);
    ASSERT_TRUE(spinUntil([&] { return ann->window->isActiveWindow(); }));
    EXPECT_EQ(ann->window->findChild<QTabWidget*>(QStringLiteral("SSTab1"))->currentIndex(), 1);
    EXPECT_TRUE(spinUntil([&] {
        return std::find(server->closed.begin(), server->closed.end(), chat.id) !=
               server->closed.end();
    }));
    // In front, a line is no note.
    say("thanks");
    // Absence can't be waited for, so the test lets the longest hold pass before counting again.
    spinFor(quietMs);
    EXPECT_EQ(noteCount(), 2u);
}

TEST_F(Notes, AHundredLinesAtOnceAreOneNoteThatCountsThem) {
    for (int i = 1; i <= 100; ++i) say("line " + std::to_string(i));
    // Every line must have reached Ann first; otherwise the summary could be checked against a
    // partial burst.
    ASSERT_TRUE(spinUntil([&] { return ann->transcriptHas("Bob: line 100"); }));
    ASSERT_TRUE(waitForNotes(1));
    spinFor(quietMs);
    ASSERT_EQ(noteCount(), 1u);
    const FakeNotifications::Note note = server->notes[0];
    EXPECT_EQ(note.summary, QStringLiteral("100 new messages"));
    // Only the last three of the 100 lines are shown, under an ellipsis for the other 97. Each
    // carries its sender, because the summary now holds the count instead of the name.
    EXPECT_EQ(note.body, QStringLiteral("\u2026\nBob: line 98\nBob: line 99\nBob: line 100"));

    // Later news replaces the note and counts on.
    say("one more");
    ASSERT_TRUE(waitForNotes(2));
    EXPECT_EQ(server->notes[1].replaces, note.id);
    // The total runs on across the replacement: 100 held in the first note plus this one.
    EXPECT_EQ(server->notes[1].summary, QStringLiteral("101 new messages"));
}

TEST_F(Notes, TurnedOffThereIsNoNoteAndNoAlert) {
    ann->node->frmMain().chkNotify = 0;
    say("hello?");
    download();
    ASSERT_TRUE(spinUntil([&] { return ann->transcriptHas("Bob: hello?"); }));
    ASSERT_TRUE(spinUntil([&] {
        // Waiting for the transfer's record to end proves there was news to suppress; a count of
        // zero would otherwise pass before anything had happened.
        const auto& r = ann->node->transferRecords().records();
        return !r.empty() && r.back().ended();
    }));
    spinFor(quietMs);
    EXPECT_EQ(noteCount(), 0u);
    EXPECT_EQ(alerts, 0);
}

TEST_F(Notes, ABodyIsEscapedOnlyForAServerThatReadsMarkup) {
    say("<b>x</b> & y");
    ASSERT_TRUE(waitForNotes(1));
    EXPECT_EQ(server->notes[0].body, QStringLiteral("<b>x</b> & y"));
}

class MarkupNotes : public Notes {
protected:
    // Calls start() directly and not Notes::SetUp, which would already have built the hosts with a
    // plain server.
    void SetUp() override { start(true, true); }
};

TEST_F(MarkupNotes, ABodyIsEscapedForAServerThatReadsMarkup) {
    say("<b>x</b> & y");
    ASSERT_TRUE(waitForNotes(1));
    EXPECT_EQ(server->notes[0].body, QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y"));
}

class NoServer : public Notes {
protected:
    // With no server noteCount() stays 0, so tests on this fixture watch alerts instead.
    void SetUp() override { start(false); }
};

TEST_F(NoServer, TheWindowAsksForAttentionInstead) {
    say("hello?");
    ASSERT_TRUE(spinUntil([&] { return alerts == 1; }));
    // A second alert for the same line would show up during this wait.
    spinFor(quietMs);
    EXPECT_EQ(alerts, 1);
}

// Needs no bus, nodes or windows: firstWords and noteFor are called on the class, with no desk
// built.
TEST(NoteTexts, ALongLineShowsItsFirstWordsAndEachKindSaysWhatHappened) {
    using Kind = platform::News::Kind;
    const QString longLine = QStringLiteral(
        "The report you asked for is in my share folder now, together with the pictures of "
        "the trip and the notes");
    // The cut falls between words: the text kept is 78 characters long, and the next word with its
    // space would make 81.
    EXPECT_EQ(NewsDesk::firstWords(longLine).toStdString(),
              "The report you asked for is in my share folder now, together with the "
              "pictures\u2026");
    // Lines become one; a character outside the first plane stays whole at the cut.
    EXPECT_EQ(NewsDesk::firstWords(QStringLiteral("two\r\nlines")).toStdString(), "two lines");
    // Each cat takes two UTF-16 units, so the string has 83 and a cut after 80 would split the
    // first cat. The whole character is dropped, leaving the 79 letters and the ellipsis.
    const QString cats = QString(79, QLatin1Char('x')) + QStringLiteral("\U0001F431\U0001F431");
    EXPECT_EQ(NewsDesk::firstWords(cats), QString(79, QLatin1Char('x')) + QChar(0x2026));

    struct Case {
        // Index of the tab the news belongs to: 0 chat, 1 downloads, 2 uploads.
        int page;
        platform::News news;
        const char* summary;
        const char* body;
    };
    // The order matters: the check after the loop takes entries 3 and 4, the finished and the
    // failed download, by index. An empty peer name, as in the clip's case, reads as "a peer".
    const std::vector<Case> cases = {
        {0, {Kind::Chat, "Кот", "мяу", {}}, "Кот", "мяу"},
        {0,
         {Kind::Welcome, "Bob", "Welcome to Bob's node!", {}},
         "Welcome from Bob",
         "Welcome to Bob's node!"},
        {0, {Kind::ClipPlayed, "", {}, {}}, "Voice clip from a peer", "It was played."},
        {1, {Kind::Downloaded, "Bob", "a.txt", {}}, "Download finished", "a.txt from Bob"},
        {1,
         {Kind::DownloadFailed, "Bob", "a.txt", "the peer left"},
         "Download failed",
         "a.txt from Bob failed: the peer left"},
        {2, {Kind::Uploaded, "Ann", "b.txt", {}}, "Upload finished", "b.txt to Ann"},
        {2,
         {Kind::UploadFailed, "Ann", "b.txt", "the receiver did not answer for too long"},
         "Upload failed",
         "b.txt to Ann failed: the receiver did not answer for too long"},
    };
    for (const Case& c : cases) {
        const platform::Note note = NewsDesk::noteFor(c.page, 1, {c.news});
        EXPECT_EQ(note.summary, c.summary);
        EXPECT_EQ(note.body, c.body);
    }
    // Two items on one page give a counting summary and one body line each, in the order given.
    const platform::Note two = NewsDesk::noteFor(1, 2, {cases[3].news, cases[4].news});
    EXPECT_EQ(two.summary, "2 downloads ended");
    EXPECT_EQ(two.body, "a.txt from Bob\na.txt from Bob failed: the peer left");
    // One failure is enough: the first download succeeded, yet the note as a whole is filed as an
    // error.
    EXPECT_EQ(two.category, "transfer.error");
}

}  // namespace
}  // namespace qb::qttest
