// The transfers list of two whole nodes on real loopback connections (Ann 127.0.0.61, Bob
// 127.0.0.62), worked through their windows: a download watched through its row from start to
// end, a download cut by the peer leaving, a cancel on either side, and on the lane a download
// cut off that continues once the sender is back, and one of 300 MB watched from start to end.

#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "eventloop.h"
#include "sharing/filehash.h"
#include "sharing/transferrecords.h"
#include "sharing/transfers.h"
#include "ui/transferswindow.h"
#include "windowhost.h"

namespace qb::qttest {
namespace {

namespace fs = std::filesystem;
using Col = ui::TransfersWindow::Column;

// Large enough that the loopback takes a good part of a second over it, so that its rows can
// be seen while it runs.
constexpr std::size_t bigBytes = 32u << 20;

std::string randomBytes(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::mt19937 gen(seed);
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

class TransfersOfTwoNodes : public ::testing::Test {
protected:
    explicit TransfersOfTwoNodes(bool lane = false) : lane_(lane) {}
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("qb-transfersnodes-" + std::to_string(rd()));
        port = freePortOn({QHostAddress("127.0.0.61"), QHostAddress("127.0.0.62")});
        ASSERT_NE(port, 0);
        // By default the plain wire, whose lock-step pace leaves a download's rows time to be
        // watched.
        ann = std::make_unique<WindowHost>("127.0.0.61", "Ann", root, port, lane_);
        ann->showPage("Download");
        ann->chooseFolder("Dir1", ann->dir / "down");
        startBob();
    }
    // Bob's program starts (again, on the same folders) and Ann connects to it.
    void startBob() {
        bob = std::make_unique<WindowHost>("127.0.0.62", "Bob", root, port, lane_);
        connectThroughWindow(*ann, *bob);
        ASSERT_TRUE(spinUntil([&] { return ann->connectedTo(*bob) && bob->connectedTo(*ann); }));
        spinFor(400);  // the introductions go by
    }
    void TearDown() override { endHosts({&ann, &bob}, root); }

    // The host's transfers list, opened with its toolbar button.
    static QTreeWidget* openList(WindowHost& h) {
        auto* bar = h.find<QToolBar>("Toolbar1");
        QTest::mouseClick(bar->widgetForAction(h.find<QAction>("transfers")), Qt::LeftButton);
        return h.window->transfersWindow().findChild<QTreeWidget*>(QStringLiteral("lstTransfers"));
    }
    static QString cell(QTreeWidget* list, int column) {
        QTreeWidgetItem* row = list->topLevelItem(0);
        return row ? row->text(column) : QString();
    }
    // Ann asks for big.bin from Bob's listing, through the Download page.
    void requestBig(const std::string& bytes) {
        write(bob->dir / "share" / "big.bin", bytes);
        askForBig();
    }
    // Ann asks for the big.bin Bob's share folder holds.
    void askForBig() {
        bob->showPage("Share/Upload");
        bob->chooseFolder("Dir2", bob->dir / "share");
        ann->selectConnection("Bob");
        ann->showPage("Download");
        ann->click("Command1");
        auto* lstFiles = ann->find<QListWidget>("lstFiles");
        ASSERT_TRUE(spinUntil([&] { return lstFiles->count() == 1; }));
        clickRow(lstFiles, 0);
        ann->click("cmdRequestFile");
    }
    // Ann's row shows the download running with some of it in.
    static void waitRunning(QTreeWidget* list) {
        ASSERT_TRUE(spinUntil([&] {
            return cell(list, Col::State) == QStringLiteral("Running") &&
                   cell(list, Col::Bytes) != QStringLiteral("0 B");
        })) << cell(list, Col::State).toStdString();
    }
    static bool allFree(const WindowHost& h) {
        const auto& numbers = h.node->state().fileSlots;
        return h.node->transfers().openFileCount() == 0 &&
               std::all_of(numbers.begin(), numbers.end(), [](int v) { return v == 0; });
    }
    static void clickCancel(WindowHost& h, QTreeWidget* list) {
        QTreeWidgetItem* row = list->topLevelItem(0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(row).center());
        auto* cancel = h.window->transfersWindow().findChild<QPushButton*>(
            QStringLiteral("cmdCancelTransfer"));
        ASSERT_TRUE(cancel->isEnabled());
        QTest::mouseClick(cancel, Qt::LeftButton);
    }

    fs::path root;
    int port = 0;
    std::unique_ptr<WindowHost> ann, bob;

private:
    bool lane_;
};

// Ann and Bob on the lane, where a download streams and the row knows its size.
class LaneTransfersOfTwoNodes : public TransfersOfTwoNodes {
protected:
    LaneTransfersOfTwoNodes() : TransfersOfTwoNodes(true) {}
};

TEST_F(TransfersOfTwoNodes, ADownloadIsWatchedThroughItsRowFromStartToEnd) {
    const std::string bytes = randomBytes(bigBytes, 7);
    QTreeWidget* list = openList(*ann);
    requestBig(bytes);
    waitRunning(list);
    // A plain peer sends no size: the bar runs without an end, the row shows bytes and speed.
    auto* bar = qobject_cast<QProgressBar*>(list->itemWidget(list->topLevelItem(0), Col::Progress));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(cell(list, Col::File), QStringLiteral("big.bin"));
    EXPECT_EQ(cell(list, Col::Peer), QStringLiteral("Bob"));
    EXPECT_EQ(cell(list, Col::Direction), QStringLiteral("Download"));
    EXPECT_TRUE(cell(list, Col::Speed).endsWith(QStringLiteral("/s")));
    EXPECT_TRUE(ann->window->transfersWindow().windowTitle().startsWith(
        QStringLiteral("Transfers: 1 running, ")));

    ASSERT_TRUE(
        spinUntil([&] { return cell(list, Col::State) == QStringLiteral("Done"); }, 60'000));
    EXPECT_EQ(cell(list, Col::Bytes), QStringLiteral("34 MB"));
    EXPECT_EQ(bar->maximum(), 1);
    EXPECT_EQ(bar->value(), 1);
    EXPECT_EQ(ann->window->transfersWindow().windowTitle(), QStringLiteral("Transfers"));
    EXPECT_TRUE(ann->transcriptHas("File successfully downloaded from Bob."));
    EXPECT_EQ(readAll(ann->dir / "down" / "big.bin"), bytes);
    // Bob's list has the other side of it.
    QTreeWidget* bobs = openList(*bob);
    EXPECT_EQ(cell(bobs, Col::Direction), QStringLiteral("Upload"));
    EXPECT_EQ(cell(bobs, Col::State), QStringLiteral("Done"));
}

TEST_F(TransfersOfTwoNodes, ADownloadCutByThePeerLeavingSaysWhyInTheRowAndTheTranscript) {
    QTreeWidget* list = openList(*ann);
    requestBig(randomBytes(bigBytes, 8));
    waitRunning(list);
    bob.reset();  // Bob's program ends
    ASSERT_TRUE(spinUntil([&] { return ann->transcriptHas("Bob Disconnected."); }));
    ASSERT_TRUE(spinUntil(
        [&] { return cell(list, Col::State) == QStringLiteral("Failed: the peer left"); }));
    EXPECT_TRUE(ann->transcriptHas("The download of big.bin from Bob failed: the peer left."));
    EXPECT_TRUE(allFree(*ann));
    EXPECT_TRUE(fs::is_empty(ann->dir / "down"));
}

TEST_F(TransfersOfTwoNodes, ACancelOnEitherSideFreesEverythingOnBoth) {
    for (const bool receiverCancels : {true, false}) {
        SCOPED_TRACE(receiverCancels);
        WindowHost& canceller = receiverCancels ? *ann : *bob;
        WindowHost& other = receiverCancels ? *bob : *ann;
        // The plain wire has no cancel: the other side lets go when its wait for the next
        // step runs out, made short here.
        other.node->transfers().setStallWaitMs(1'500);
        QTreeWidget* list = openList(*ann);
        requestBig(randomBytes(bigBytes, 9));
        waitRunning(list);
        QTreeWidget* mine = openList(canceller);
        ASSERT_TRUE(spinUntil([&] { return cell(mine, Col::State) == QStringLiteral("Running"); }));
        clickCancel(canceller, mine);
        EXPECT_EQ(cell(mine, Col::State), QStringLiteral("Cancelled"));
        EXPECT_TRUE(allFree(canceller));
        ASSERT_TRUE(spinUntil([&] { return allFree(other); }));
        if (!receiverCancels) {
            // Ann is told that nothing more came.
            QMessageBox* box = ann->waitForBox();
            ASSERT_NE(box, nullptr);
            ann->answerBox(box, "OK");
            ann->view.boxes.clear();
        }
        QTreeWidget* theirs = openList(other);
        ASSERT_TRUE(spinUntil([&] { return cell(theirs, Col::State).startsWith("Failed: "); }));
        EXPECT_TRUE(other.transcriptHas(receiverCancels
                                            ? "Ann: I cancelled the download of big.bin."
                                            : "Bob: I cancelled sending big.bin."));
        EXPECT_TRUE(fs::is_empty(ann->dir / "down"));
        other.node->transfers().setStallWaitMs(sharing::stallWaitMs);
        ann->node->cmdClearTransfers_Click();
        bob->node->cmdClearTransfers_Click();
        fs::remove(bob->dir / "share" / "big.bin");
    }
}

// Ann's transcript is longer than its view when she cancels from the transfers list: back on
// the chat page, the lines that say so are the ones in sight.
TEST_F(TransfersOfTwoNodes, TheLinesOfACancelledDownloadAreInSightInTheTranscript) {
    for (int i = 0; i < 100; ++i) ann->node->frmMain().txtOutput.appendLine("earlier line");
    bob->node->transfers().setStallWaitMs(1'500);
    QTreeWidget* list = openList(*ann);
    requestBig(randomBytes(bigBytes, 11));
    waitRunning(list);
    clickCancel(*ann, list);
    ann->window->activateWindow();
    ann->showPage("Connections/Chat");
    auto* transcript = ann->find<QPlainTextEdit>("txtOutput");
    QTextCursor newest(transcript->document());
    newest.movePosition(QTextCursor::End);
    EXPECT_EQ(newest.block().text(),
              QStringLiteral("The download of big.bin from Bob was cancelled."));
    const QRect at = transcript->cursorRect(newest);
    EXPECT_TRUE(at.top() >= 0 && at.bottom() <= transcript->viewport()->height())
        << at.top() << " of " << transcript->viewport()->height();
    ASSERT_TRUE(spinUntil([&] { return allFree(*bob); }));
    bob->node->transfers().setStallWaitMs(sharing::stallWaitMs);
}

TEST_F(LaneTransfersOfTwoNodes, ADownloadCutByTheSendersProgramEndingContinuesOnceItIsBack) {
    const std::size_t size = 96u << 20;
    const std::string bytes = randomBytes(size, 10);
    QTreeWidget* list = openList(*ann);
    requestBig(bytes);
    const auto& rows = ann->node->transferRecords().records();
    // Bob's program ends a good way into the file, but well before its end.
    ASSERT_TRUE(spinUntil([&] { return !rows.empty() && rows.back().bytes >= (16 << 20); }));
    bob.reset();
    ASSERT_TRUE(spinUntil([&] { return ann->transcriptHas("Bob Disconnected."); }));
    const auto& held = ann->node->transfers().heldParts();
    ASSERT_EQ(held.size(), 1u);
    const std::uint64_t kept = held[0].bytes;
    ASSERT_LT(kept, size);
    ASSERT_GT(kept, sharing::rangeCheckStepBytes) << "Bob checks the part in several steps";
    EXPECT_EQ(fs::file_size(held[0].path), kept);
    EXPECT_FALSE(fs::exists(ann->dir / "down" / "big.bin"));

    startBob();
    ann->node->cmdClearTransfers_Click();  // the row of the cut goes
    askForBig();
    const QString resumed = QStringLiteral("Done, resumed at ") +
                            ui::TransfersWindow::bytesText(static_cast<std::int64_t>(kept));
    ASSERT_TRUE(spinUntil([&] { return cell(list, Col::State) == resumed; }, 60'000))
        << cell(list, Col::State).toStdString();
    EXPECT_EQ(readAll(ann->dir / "down" / "big.bin"), bytes);
    EXPECT_TRUE(ann->transcriptHas("The download of big.bin from Bob resumed at " +
                                   sharing::sizeText(static_cast<std::int64_t>(kept)) + "."));
    // Bob sent only what Ann did not have.
    const sharing::TransferRecord& upload = bob->node->transferRecords().records().back();
    EXPECT_EQ(upload.state, sharing::TransferRecord::State::Done);
    EXPECT_EQ(upload.resumedAt, static_cast<std::int64_t>(kept));
    EXPECT_EQ(upload.bytes - upload.resumedAt, static_cast<std::int64_t>(size - kept));
    EXPECT_TRUE(ann->node->transfers().heldParts().empty());
    EXPECT_EQ(fs::directory_iterator(ann->dir / "down")->path().filename(), "big.bin");
    EXPECT_EQ(std::distance(fs::directory_iterator(ann->dir / "down"), fs::directory_iterator()),
              1);
}

// Too slow for the sanitizers' build, which leaves this suite out (scripts/test.sh).
using BigLaneTransfers = LaneTransfersOfTwoNodes;

// 300 MB, from a file written and checked a piece at a time: never all of it in memory.
TEST_F(BigLaneTransfers, A300MBDownloadIsWatchedThroughItsRowFromStartToEnd) {
    constexpr std::int64_t size = 300'000'000;
    constexpr std::size_t piece = 4u << 20;
    const fs::path shared = bob->dir / "share" / "big.bin";
    std::string sent;
    {
        std::ofstream out(shared, std::ios::binary);
        sharing::FileHash hash;
        for (std::int64_t at = 0; at < size; at += piece) {
            std::string bytes =
                randomBytes(static_cast<std::size_t>(std::min<std::int64_t>(piece, size - at)),
                            static_cast<unsigned>(at / piece));
            hash.update(bytes);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        sent = hash.hex();
    }
    QTreeWidget* list = openList(*ann);
    askForBig();
    ASSERT_TRUE(spinUntil([&] { return list->topLevelItemCount() == 1; }));
    auto* bar = qobject_cast<QProgressBar*>(list->itemWidget(list->topLevelItem(0), Col::Progress));
    ASSERT_NE(bar, nullptr);
    // Every state the row shows on the way, and its bytes and bar never going back.
    QStringList states;
    int lastBar = 0;
    bool midway = false;  // the row seen running with part of the file in
    bool ordered = true;
    std::int64_t lastBytes = 0;
    const auto& rows = ann->node->transferRecords().records();
    ASSERT_TRUE(spinUntil(
        [&] {
            const QString state = cell(list, Col::State);
            if (states.isEmpty() || states.back() != state) states.push_back(state);
            ordered = ordered && bar->value() >= lastBar && rows.back().bytes >= lastBytes;
            midway = midway || (state == QStringLiteral("Running") && bar->value() > 0 &&
                                bar->value() < 1000 &&
                                cell(list, Col::Bytes).endsWith(QStringLiteral(" of 300 MB")));
            lastBar = bar->value();
            lastBytes = rows.back().bytes;
            return state == QStringLiteral("Done") || state.startsWith(QStringLiteral("Failed"));
        },
        120'000));
    EXPECT_TRUE(ordered);
    EXPECT_EQ(states.back(), QStringLiteral("Done"));
    EXPECT_TRUE(states.contains(QStringLiteral("Running"))) << states.join(", ").toStdString();
    // The row was seen between its ends, not only at the end: the lane takes well under a
    // second over 300 MB on loopback, a few of the list's refreshes.
    EXPECT_TRUE(midway);
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), 1000);
    EXPECT_EQ(cell(list, Col::Bytes), QStringLiteral("300 MB of 300 MB"));
    EXPECT_TRUE(ann->transcriptHas("File successfully downloaded from Bob."));

    const fs::path got = ann->dir / "down" / "big.bin";
    ASSERT_EQ(fs::file_size(got), static_cast<std::uintmax_t>(size));
    std::ifstream in(got, std::ios::binary);
    sharing::FileHash hash;
    std::string bytes(piece, '\0');
    while (in.read(bytes.data(), static_cast<std::streamsize>(piece)) || in.gcount() > 0)
        hash.update(std::string_view(bytes.data(), static_cast<std::size_t>(in.gcount())));
    EXPECT_EQ(hash.hex(), sent);
}

}  // namespace
}  // namespace qb::qttest
