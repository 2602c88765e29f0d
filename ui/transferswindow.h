#pragma once
// The transfers list: one row per transfer of the run (downloads, uploads, voice clips) with
// its progress, speed, time left and state, and the buttons to cancel one, open or show a
// finished download, and clear the ended ones. A window of its own beside the main window.
//
// The rows follow the node's transfer records, but not chunk by chunk: a change starts a short
// timer, and the rows are brought up to date when it runs out, so that a fast download costs
// the widgets a few updates a second however many chunks it has.

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "core/node.h"
#include "sharing/transferrecords.h"
#include "ui/text.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

namespace qb::ui {

class TransfersWindow : public QWidget {
    Q_OBJECT
public:
    // The rows are brought up to date at most this often.
    static constexpr int refreshMs = 250;
    enum Column { File, Peer, Direction, Progress, Bytes, Speed, TimeLeft, State, Columns };

    explicit TransfersWindow(core::Node& node, QWidget* parent = nullptr);
    ~TransfersWindow() override;

    // Shows the window in front.
    void open();
    // The rows now, without waiting for the timer.
    void refresh();
    // The end of the program: the window goes for good.
    void unload();

    // How a file or folder is opened: the desktop's own opener. Tests replace it.
    std::function<void(const QUrl& url)> openUrl;

    // "1.5 MB", "2 kB/s", "1:05".
    static QString bytesText(std::int64_t bytes);
    static QString timeText(std::int64_t ms);

private:
    void changed();
    void fill(QTreeWidgetItem* item, const sharing::TransferRecord& r, std::int64_t nowMs);
    void showSummary();
    void followSelection();
    const sharing::TransferRecord* selectedRecord() const;
    void cancel_Click();
    void open_Click(bool folder);

    core::Node& node_;
    sharing::TransferRecords& records_;
    TextForm text_;
    QTreeWidget* list_;
    QLabel* summary_;
    QPushButton* cmdCancel_;
    QPushButton* cmdOpen_;
    QPushButton* cmdShowFolder_;
    QPushButton* cmdClear_;
    QTimer refreshTimer_;
};

}  // namespace qb::ui
