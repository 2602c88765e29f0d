/*
 * Shows the transfer records as rows of a tree widget and turns clicks into calls on the node or
 * the desktop's opener. A change in the records only starts a timer; when it runs out, refresh()
 * matches rows to records by id, fill() writes one row's texts and bar, and the summary and the
 * buttons are worked out anew. The id stored in a row's File column is its one link to a record:
 * selectedRecord() looks the record up again for each action, so no pointer to a record is kept
 * between events.
 */
#include "ui/transferswindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "ui/binding.h"
#include "ui/busybar.h"
#include "ui/controls.h"
#include "ui/pictures.h"

namespace qb::ui {

using sharing::TransferRecord;
using State = TransferRecord::State;

namespace {

// Progress bars of a known size count in these steps.
constexpr int progressSteps = 1000;

// State has no sample here because the header stretches its last section. "Time left" is the
// caption itself, which is longer than a usual value such as "1:05".
const std::pair<TransfersWindow::Column, const char*> columnSamples[] = {
    {TransfersWindow::File, "Holiday photos 2024 - the"},
    {TransfersWindow::Peer, "Somebody"},
    {TransfersWindow::Direction, "Download"},
    {TransfersWindow::Progress, "MMMMMMMMM"},
    {TransfersWindow::Bytes, "999 MB of 999 MB"},
    {TransfersWindow::Speed, "999 kB/s"},
    {TransfersWindow::TimeLeft, "Time left"},
};

// Only running and done transfers name the point they resumed from. Failed leaves the switch and
// gets its text, with the reason, from the last line.
QString stateText(const TransferRecord& r) {
    // A transfer that continued one cut off before says where it took up.
    const QString resumed =
        r.resumedAt > 0 ? QStringLiteral(", resumed at ") + TransfersWindow::bytesText(r.resumedAt)
                        : QString();
    switch (r.state) {
        case State::Waiting:
            return QStringLiteral("Waiting");
        case State::Running:
            return QStringLiteral("Running") + resumed;
        case State::Done:
            return QStringLiteral("Done") + resumed;
        case State::Cancelled:
            return QStringLiteral("Cancelled");
        case State::Failed:
            break;
    }
    return QStringLiteral("Failed: ") + QString::fromUtf8(r.reason);
}

// The share is scaled to 1000 steps because a bar counts in int, which byte counts can exceed: 512
// of 2048 bytes gives 0.25 and so step 250. More bytes than announced stay at 1000. A total of 0
// is kept out of the division and handled like an unknown one.
void showProgress(QProgressBar* bar, const TransferRecord& r) {
    if (r.totalBytes && *r.totalBytes > 0) {
        bar->setRange(0, progressSteps);
        const double share = static_cast<double>(r.bytes) / static_cast<double>(*r.totalBytes);
        bar->setValue(static_cast<int>(std::min(share, 1.0) * progressSteps));
    } else if (r.state == State::Running) {
        bar->setRange(0, 0);  // no end known: a block runs along an empty bar
    } else {
        bar->setRange(0, 1);
        bar->setValue(r.state == State::Done ? 1 : 0);
    }
    // A total of 0 counts as known here, so an empty file that is done shows its text on a full
    // bar, while a transfer of unknown size shows no text.
    bar->setTextVisible(r.totalBytes.has_value());
}

}  // namespace

// The node and its records are held by reference and must outlive the window. The widgets are all
// made before the closing refresh(), which uses the list, the summary and the buttons, and which
// shows records that were there before the window.
TransfersWindow::TransfersWindow(core::Node& node, QWidget* parent)
    : QWidget(parent, Qt::Window),
      node_(node),
      records_(node.transferRecords()),
      text_(wireText(node)) {
    setObjectName(QStringLiteral("frmTransfers"));
    setWindowTitle(QStringLiteral("Transfers"));
    setWindowIcon(picture(QStringLiteral("transfers")));

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("lstTransfers"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    // A long name keeps its end (its kind) as well as its start; the tooltip has it whole.
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Peer"),
                            QStringLiteral("Direction"), QStringLiteral("Progress"),
                            QStringLiteral("Bytes"), QStringLiteral("Speed"),
                            QStringLiteral("Time left"), QStringLiteral("State")});
    list_->header()->setStretchLastSection(true);
    // Each column as wide as its longest usual text; the state takes what is left.
    const QFontMetrics fm(list_->font());
    int width = 0;
    for (const auto& [column, sample] : columnSamples) {
        const int w = fm.horizontalAdvance(QString::fromUtf8(sample)) + 2 * fm.averageCharWidth();
        list_->setColumnWidth(column, w);
        width += w;
    }
    // The state as wide as its longer usual texts: a failure's short reason, a continued
    // download.
    const int state = std::max(fm.horizontalAdvance(QStringLiteral("Failed: the peer left")),
                               fm.horizontalAdvance(QStringLiteral("Running, resumed at 999 MB")));
    // The first width covers the sampled columns, state the last one, and four more characters
    // leave some slack.
    resize(width + state + 4 * fm.averageCharWidth(), fm.height() * 16);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("lblTransfersSummary"));
    cmdCancel_ = button(this, "cmdCancelTransfer", "Cancel", "Ends the selected transfer.");
    cmdOpen_ = button(this, "cmdOpenTransfer", "Open", "Opens the downloaded file.");
    cmdShowFolder_ = button(this, "cmdShowTransferFolder", "Show in Folder",
                            "Opens the folder the file was saved in.");
    cmdClear_ =
        button(this, "cmdClearTransfers", "Clear Ended", "Takes the ended transfers off the list.");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(summary_, 1);
    for (QPushButton* b : {cmdCancel_, cmdOpen_, cmdShowFolder_, cmdClear_}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);

    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(refreshMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &TransfersWindow::refresh);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &TransfersWindow::followSelection);
    // A double click arrives whatever the state of the row, so open_Click() checks the record
    // itself rather than rely on its button being disabled.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { open_Click(false); });
    connect(cmdCancel_, &QPushButton::clicked, this, &TransfersWindow::cancel_Click);
    connect(cmdOpen_, &QPushButton::clicked, this, [this] { open_Click(false); });
    connect(cmdShowFolder_, &QPushButton::clicked, this, [this] { open_Click(true); });
    connect(cmdClear_, &QPushButton::clicked, this, [this] {
        node_.cmdClearTransfers_Click();
        refresh();
    });
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    // Nothing here takes the callback off again, so it holds a QPointer: once the window is gone
    // the pointer is null and a change does nothing.
    QPointer<TransfersWindow> self(this);
    records_.onChange([self](sharing::TransferRecords::Change, int) {
        if (self) self->changed();
    });
    refresh();
}

TransfersWindow::~TransfersWindow() = default;

void TransfersWindow::open() {
    refresh();
    show();
    raise();
    activateWindow();
}

void TransfersWindow::unload() {
    refreshTimer_.stop();
    hide();
}

// A timer already running is left alone. Restarting it on each change would put the refresh off
// for as long as changes came less than 250 ms apart.
void TransfersWindow::changed() {
    // Per chunk this is all there is: the timer, once. (The desktop hears of an ended
    // transfer as news of the node's.)
    if (!refreshTimer_.isActive()) refreshTimer_.start();
}

// One pass over both lists. With rows 1, 2, 4 and records 2, 4, 5, row 1 is deleted, rows 2 and 4
// are filled again and a row for 5 is added. Rows that stay keep their item, and with it their
// selection.
void TransfersWindow::refresh() {
    const auto& all = records_.records();
    // Read once, so that every row's speed and time left are worked out for the same moment.
    const std::int64_t now = records_.nowMs();
    // Rows and records are both in the order of their ids: rows whose record has gone are
    // taken out, rows for new records added at the end.
    std::size_t k = 0;
    for (int row = 0; row < list_->topLevelItemCount();) {
        const int id = list_->topLevelItem(row)->data(File, Qt::UserRole).toInt();
        while (k < all.size() && all[k].id < id) ++k;
        if (k < all.size() && all[k].id == id) {
            fill(list_->topLevelItem(row), all[k], now);
            ++row;
            ++k;
        } else {
            // Taking an item out hands it to the caller, hence the delete. The next row moves up
            // to this index, so row is not advanced.
            delete list_->takeTopLevelItem(row);
        }
    }
    for (; k < all.size(); ++k) {
        auto* item = new QTreeWidgetItem(list_);
        item->setData(File, Qt::UserRole, all[k].id);
        auto* bar = new BusyBar(list_);
        bar->setMaximumHeight(list_->fontMetrics().height() + 4);
        // The bar has to be in place before fill(), which finds it through the item and would
        // otherwise skip the progress.
        list_->setItemWidget(item, Progress, bar);
        fill(item, all[k], now);
    }
    showSummary();
    // Needed even when the selection has not moved: the selected transfer may have ended or gone
    // since the last time.
    followSelection();
}

// Writes every cell anew, so a new row and an old one take the same path. Values that are not
// known leave their cell empty: no speed at 0, no time left without an estimate, and only the
// bytes so far without a total.
void TransfersWindow::fill(QTreeWidgetItem* item, const TransferRecord& r, std::int64_t nowMs) {
    const bool download = r.direction == TransferRecord::Direction::Download;
    item->setText(File, r.clip ? QStringLiteral("Voice clip") : text_.decode(r.name));
    item->setToolTip(File, item->text(File));
    item->setText(Peer, text_.decode(r.peer));
    item->setToolTip(Peer, item->text(Peer));
    item->setText(Direction, download ? QStringLiteral("Download") : QStringLiteral("Upload"));
    item->setText(
        Bytes, r.totalBytes ? bytesText(r.bytes) + QStringLiteral(" of ") + bytesText(*r.totalBytes)
                            : bytesText(r.bytes));
    const double speed = r.bytesPerSecond(nowMs);
    item->setText(Speed, speed > 0
                             ? bytesText(static_cast<std::int64_t>(speed)) + QStringLiteral("/s")
                             : QString());
    const auto left = r.timeLeftMs(nowMs);
    item->setText(TimeLeft, left ? timeText(*left) : QString());
    item->setText(State, stateText(r));
    // A row that continued earlier tries tells how each of them ended.
    QStringList tip{stateText(r)};
    // Walked from the back, so the last entry of the history stands right below the present state.
    for (auto it = r.history.rbegin(); it != r.history.rend(); ++it)
        tip << QStringLiteral("Before: ") + QString::fromUtf8(*it);
    item->setToolTip(State, tip.join(QLatin1Char('\n')));
    if (auto* bar = qobject_cast<QProgressBar*>(list_->itemWidget(item, Progress)))
        showProgress(bar, r);
}

// With nothing running, the title and label go back to their plain form; otherwise both carry the
// same text, such as "2 running, 1.5 MB/s".
void TransfersWindow::showSummary() {
    const int running = records_.runningCount();
    if (running == 0) {
        setWindowTitle(QStringLiteral("Transfers"));
        summary_->clear();
        return;
    }
    const QString text =
        QStringLiteral("%1 running, %2/s")
            .arg(running)
            .arg(bytesText(static_cast<std::int64_t>(records_.totalBytesPerSecond())));
    setWindowTitle(QStringLiteral("Transfers: ") + text);
    summary_->setText(text);
}

// The current item can be one that is not selected, so both are checked. Callers must expect null.
const TransferRecord* TransfersWindow::selectedRecord() const {
    const QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->isSelected()) return nullptr;
    return records_.find(item->data(File, Qt::UserRole).toInt());
}

void TransfersWindow::followSelection() {
    const TransferRecord* r = selectedRecord();
    cmdCancel_->setEnabled(r && !r->ended());
    const bool saved = r && r->state == State::Done && !r->savedPath.empty();
    cmdOpen_->setEnabled(saved);
    cmdShowFolder_->setEnabled(saved);
    const auto& all = records_.records();
    // Clearing concerns the whole list, so this button depends on any ended record, not on the
    // selected one.
    cmdClear_->setEnabled(
        std::any_of(all.begin(), all.end(), [](const TransferRecord& t) { return t.ended(); }));
}

void TransfersWindow::cancel_Click() {
    if (const TransferRecord* r = selectedRecord()) node_.cmdCancelTransfer_Click(r->id);
    refresh();
}

void TransfersWindow::open_Click(bool folder) {
    const TransferRecord* r = selectedRecord();
    if (!r || r->state != State::Done || r->savedPath.empty()) return;
    const QString path = QString::fromUtf8(r->savedPath);
    // fromLocalFile() takes the path literally, so a "#" or "%" in a file name stays part of the
    // name.
    if (openUrl) openUrl(QUrl::fromLocalFile(folder ? QFileInfo(path).absolutePath() : path));
}

QString TransfersWindow::bytesText(std::int64_t bytes) {
    return QString::fromStdString(sharing::sizeText(bytes));
}

// Rounds up to whole seconds, so that 0:00 appears only when nothing is left: 1 ms gives 0:01,
// 64001 ms gives 1:05 and 3661000 ms gives 1:01:01.
QString TransfersWindow::timeText(std::int64_t ms) {
    const std::int64_t s = (ms + 999) / 1000;
    const auto two = [](std::int64_t n) {
        return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    };
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(two(s / 60 % 60), two(s % 60));
    return QStringLiteral("%1:%2").arg(s / 60).arg(two(s % 60));
}

}  // namespace qb::ui
