#pragma once
// The "Share/Upload" page: the share folder with its files, the share option and the upload
// permission.

#include <QWidget>

#include "node/node.h"

namespace qb::ui {

class SharePage : public QWidget {
    Q_OBJECT
public:
    SharePage(node::Node& node, QWidget* parent = nullptr);

private:
    node::Node& node_;
};

}  // namespace qb::ui
