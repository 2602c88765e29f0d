#pragma once
// The "Share/Upload" page: the share folder with its files, the share option and the upload
// permission.

#include <QWidget>

#include "core/node.h"

namespace qb::ui {

class SharePage : public QWidget {
    Q_OBJECT
  public:
    SharePage(core::Node& node, QWidget* parent = nullptr);

  private:
    core::Node& node_;
};

}  // namespace qb::ui
