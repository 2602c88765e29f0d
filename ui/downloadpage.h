#pragma once
// The "Download" page: the download folder with its files, and the peer's listing.

#include <QWidget>

#include "node/node.h"

class QListWidget;

namespace qb::ui {

// Where a row of the listing keeps the size and time shown beside its name, TAB apart.
constexpr int factsRole = Qt::UserRole + 1;
// The rows of w keep what facts holds at the same index, as it is set, in factsRole.
void showFactsBeside(QListWidget* w, core::ListBox& facts);

class DownloadPage : public QWidget {
    Q_OBJECT
public:
    DownloadPage(node::Node& node, QWidget* parent = nullptr);

private:
    node::Node& node_;
};

}  // namespace qb::ui
