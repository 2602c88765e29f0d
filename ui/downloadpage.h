#pragma once
// The "Download" page: the download folder with its files, and the peer's listing.

#include <QWidget>

#include "core/node.h"

namespace qb::ui {

class DownloadPage : public QWidget {
    Q_OBJECT
  public:
    DownloadPage(core::Node& node, QWidget* parent = nullptr);

  private:
    core::Node& node_;
};

}  // namespace qb::ui
