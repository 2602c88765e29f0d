// The transfers list on its own, offscreen, fed through the node's transfer records: its rows
// and states, progress with and without a known size, the buttons, the summary in its title,
// and rows that follow the records by the timer rather than change by change.

#include "ui/transferswindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include "eventloop.h"
#include "sharing/transferrecords.h"
#include "uinode.h"

namespace qb::qttest {

namespace {

using sharing::TransferRecord;
using State = TransferRecord::State;
using Direction = TransferRecord::Direction;
using Col = ui::TransfersWindow::Column;

// Each test gets a fresh fixture, so records and rows start empty and row 0 is the first record
// begun. The tests change the node's records directly, then either call refresh() to bring the
// rows up to date at once or spin the event loop until the window's timer does it. Checks must
// follow one of the two, or they see the old rows.
class TransfersList : public ::testing::Test {
protected:
    sharing::TransferRecords& records() { return ui.node.transferRecords(); }
    ui::TransfersWindow& window() { return ui.window.transfersWindow(); }
    QTreeWidget* list() { return window().findChild<QTreeWidget*>(QStringLiteral("lstTransfers")); }
    // Null when there is no such row, so a record needs its refresh before its row is read.
    QTreeWidgetItem* row(int i) { return list()->topLevelItem(i); }
    QProgressBar* bar(int i) {
        return qobject_cast<QProgressBar*>(list()->itemWidget(row(i), Col::Progress));
    }
    // Found by object name; a name that matches no button gives null, which the tests would
    // dereference.
    QPushButton* button(const char* name) {
        return window().findChild<QPushButton*>(QString::fromUtf8(name));
    }
    // Returns the record's id, which later calls on the records take; row numbers are separate and
    // shift when rows are cleared.
    int download(const std::string& name, State state = State::Running) {
        return records().begin(name, "Bob", Direction::Download, false, 1, state);
    }
    // The row must already be in the list. Selecting it is what the buttons' enabled state is
    // checked against.
    void select(int i) {
        list()->setCurrentItem(row(i));
        row(i)->setSelected(true);
    }
    UiNode ui;
};

TEST_F(TransfersList, EachRecordIsARowWithItsStateAndProgress) {
    // One record's input and the row expected of it. An empty total means setTotal() is not
    // called, and end runs last, after the first bytes are counted.
    struct Case {
        const char* what;
        Direction direction;
        bool clip;
        std::optional<std::int64_t> total;
        std::int64_t bytes;
        std::function<void(sharing::TransferRecords&, int)> end;
        const char* file;
        const char* bytesText;
        const char* state;
        int barMax, barValue;  // 0, 0: a bar that runs without an end
    };
    const auto none = [](sharing::TransferRecords&, int) {};
    // With a size the bar runs to 1000: 500 of 2,000 bytes gives 250. Without one it is 0 to 0
    // while running, then 0 to 1 once ended, full for a finished transfer and empty for a failed
    // or cancelled one.
    const std::vector<Case> cases = {
        {"running, size unknown", Direction::Download, false, std::nullopt, 1'500'000, none,
         "movie.bin", "1.5 MB", "Running", 0, 0},
        {"running, size known", Direction::Download, false, 2'000, 500, none, "movie.bin",
         "500 B of 2.0 kB", "Running", 1000, 250},
        {"an upload done", Direction::Upload, false, std::nullopt, 42,
         [](sharing::TransferRecords& r, int id) { r.finish(id); }, "movie.bin", "42 B", "Done", 1,
         1},
        {"a clip that failed", Direction::Download, true, std::nullopt, 10,
         [](sharing::TransferRecords& r, int id) { r.fail(id, "the peer left"); }, "Voice clip",
         "10 B", "Failed: the peer left", 1, 0},
        {"continued from a part kept", Direction::Download, false, 2'000'000, 0,
         [](sharing::TransferRecords& r, int id) {
             // The bytes count on from the resume point: 1,500,000 + 250,000 = 1,750,000 of
             // 2,000,000, hence 875 of 1000 on the bar and 1.8 MB after rounding.
             r.resume(id, 1'500'000);
             r.progress(id, 250'000);
         },
         "movie.bin", "1.8 MB of 2.0 MB", "Running, resumed at 1.5 MB", 1000, 875},
        {"cancelled", Direction::Download, false, std::nullopt, 0,
         [](sharing::TransferRecords& r, int id) { r.cancel(id); }, "movie.bin", "0 B", "Cancelled",
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int id = records().begin("movie.bin", "Bob", c.direction, c.clip, 1, State::Running);
        if (c.total) records().setTotal(id, *c.total);
        records().progress(id, static_cast<std::size_t>(c.bytes));
        c.end(records(), id);
        window().refresh();
        // Rows of earlier cases stay in the list, so the newest record is the last row.
        const int last = list()->topLevelItemCount() - 1;
        QTreeWidgetItem* item = row(last);
        EXPECT_EQ(item->text(Col::File), QString::fromUtf8(c.file));
        EXPECT_EQ(item->text(Col::Peer), QStringLiteral("Bob"));
        EXPECT_EQ(item->text(Col::Direction), c.direction == Direction::Download
                                                  ? QStringLiteral("Download")
                                                  : QStringLiteral("Upload"));
        EXPECT_EQ(item->text(Col::Bytes), QString::fromUtf8(c.bytesText));
        EXPECT_EQ(item->text(Col::State), QString::fromUtf8(c.state));
        ASSERT_NE(bar(last), nullptr);
        EXPECT_EQ(bar(last)->maximum(), c.barMax);
        EXPECT_EQ(bar(last)->minimum(), 0);
        // A bar without an end has no meaningful value, so barValue is not looked at for it.
        if (c.barMax != 0) {
            EXPECT_EQ(bar(last)->value(), c.barValue);
        }
    }
    EXPECT_EQ(list()->topLevelItemCount(), static_cast<int>(cases.size()));
}

TEST_F(TransfersList, RowsFollowTheRecordsByTheTimerNotChangeByChange) {
    const int id = download("a.bin");
    window().refresh();
    // The event loop does not run between here and the next check, so the timer cannot fire. The
    // calls add up: 100 times 4,064 is 406,400 bytes, shown as 406 kB.
    for (int chunk = 0; chunk < 100; ++chunk) records().progress(id, 4'064);
    // A hundred chunks later the row has not been touched yet.
    EXPECT_EQ(row(0)->text(Col::Bytes), QStringLiteral("0 B"));
    ASSERT_TRUE(spinUntil([&] { return row(0)->text(Col::Bytes) == QStringLiteral("406 kB"); }));
    // A new record gets its row the same way.
    download("b.bin");
    EXPECT_EQ(list()->topLevelItemCount(), 1);
    ASSERT_TRUE(spinUntil([&] { return list()->topLevelItemCount() == 2; }));
}

TEST_F(TransfersList, CancelEndsTheSelectedTransferOnly) {
    download("a.bin");
    const int b = download("b.bin");
    window().refresh();
    // Nothing is selected yet, so there is nothing to cancel.
    EXPECT_FALSE(button("cmdCancelTransfer")->isEnabled());
    select(1);
    ASSERT_TRUE(button("cmdCancelTransfer")->isEnabled());
    QTest::mouseClick(button("cmdCancelTransfer"), Qt::LeftButton);
    EXPECT_EQ(records().find(b)->state, State::Cancelled);
    // Read without a refresh() or a spin: a cancel from the button must show in its row at once,
    // unlike progress, which waits for the timer.
    EXPECT_EQ(row(1)->text(Col::State), QStringLiteral("Cancelled"));
    EXPECT_EQ(row(0)->text(Col::State), QStringLiteral("Running"));
    EXPECT_FALSE(button("cmdCancelTransfer")->isEnabled());
    EXPECT_TRUE(ui.form().txtOutput.text().find("The download of b.bin from Bob was cancelled.") !=
                std::string::npos);
}

TEST_F(TransfersList, AFinishedDownloadOpensItselfOrItsFolder) {
    QList<QUrl> opened;
    // Takes the place of the window's opener, so the URLs are collected here and no desktop
    // program starts.
    window().openUrl = [&](const QUrl& url) { opened.push_back(url); };
    const int id = download("a.bin");
    download("b.bin");
    // The saved path differs from the record's name and holds a space; the button must open this
    // path, not one built from "a.bin".
    records().finish(id, "/home/user/down/a b.bin");
    window().refresh();
    select(1);  // still running: nothing to open
    EXPECT_FALSE(button("cmdOpenTransfer")->isEnabled());
    EXPECT_FALSE(button("cmdShowTransferFolder")->isEnabled());
    select(0);
    ASSERT_TRUE(button("cmdOpenTransfer")->isEnabled());
    QTest::mouseClick(button("cmdOpenTransfer"), Qt::LeftButton);
    QTest::mouseClick(button("cmdShowTransferFolder"), Qt::LeftButton);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/user/down/a b.bin")),
                                   QUrl::fromLocalFile(QStringLiteral("/home/user/down"))}));
}

// A waiting transfer is neither counted as running in the title nor cleared as ended: of four
// rows, only the finished one goes.
TEST_F(TransfersList, ClearTakesTheEndedRowsAwayAndTheTitleCountsWhatRuns) {
    const int done = download("done.bin");
    download("one.bin");
    download("two.bin");
    download("later.bin", State::Waiting);
    records().finish(done);
    window().refresh();
    EXPECT_TRUE(window().windowTitle().startsWith(QStringLiteral("Transfers: 2 running, ")))
        << window().windowTitle().toStdString();
    QTest::mouseClick(button("cmdClearTransfers"), Qt::LeftButton);
    ASSERT_EQ(list()->topLevelItemCount(), 3);
    EXPECT_EQ(row(0)->text(Col::File), QStringLiteral("one.bin"));
    EXPECT_FALSE(button("cmdClearTransfers")->isEnabled());
    const auto& all = records().records();
    // Walks a copy, so cancel() is free to change the records during the loop.
    for (const auto& r : std::vector<TransferRecord>(all.begin(), all.end()))
        records().cancel(r.id);
    window().refresh();
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Transfers"));
}

TEST_F(TransfersList, TheToolbarButtonAndTheMenuEntryOpenIt) {
    auto* bar = ui.find<QToolBar>("Toolbar1");
    QTest::mouseClick(bar->widgetForAction(ui.find<QAction>("transfers")), Qt::LeftButton);
    EXPECT_TRUE(window().isVisible());
    // Hidden again so that the menu entry has to show the window by itself.
    window().hide();
    ui.find<QAction>("mnuTransfers")->trigger();
    EXPECT_TRUE(window().isVisible());
    window().hide();
}

TEST(TransfersTexts, SizesSpeedsAndTimes) {
    // One decimal below ten, none from ten up, and the choice follows rounding: 9,990,000 becomes
    // "10 MB", not "10.0 MB", and 999,600 moves up to "1.0 MB" rather than "1000 kB".
    const std::vector<std::pair<std::int64_t, const char*>> sizes = {
        {0, "0 B"},
        {999, "999 B"},
        {1'000, "1.0 kB"},
        {4'064, "4.1 kB"},
        {406'400, "406 kB"},
        {300'000'000, "300 MB"},
        {9'990'000, "10 MB"},
        {999'600, "1.0 MB"},
        {9'940'000, "9.9 MB"},
        {2'500'000'000, "2.5 GB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(ui::TransfersWindow::bytesText(bytes), QString::fromUtf8(text)) << bytes;
    // Milliseconds round up to whole seconds, so 1 ms reads 0:01 and only zero reads 0:00; hours
    // appear once there is a full one.
    const std::vector<std::pair<std::int64_t, const char*>> times = {
        {0, "0:00"}, {1, "0:01"}, {59'000, "0:59"}, {65'000, "1:05"}, {3'600'000, "1:00:00"},
    };
    for (const auto& [ms, text] : times)
        EXPECT_EQ(ui::TransfersWindow::timeText(ms), QString::fromUtf8(text)) << ms;
}

}  // namespace
}  // namespace qb::qttest
