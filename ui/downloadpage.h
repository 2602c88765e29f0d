#pragma once
// The "Download" page: the download folder with its files, and the peer's listing.

#include <QWidget>

#include "node/node.h"

namespace qb::ui {

class DownloadPage : public QWidget {
    Q_OBJECT
public:
    DownloadPage(node::Node& node, QWidget* parent = nullptr);

private:
    node::Node& node_;
};

}  // namespace qb::ui
