#pragma once
// The keys of the nodes met in TLS, as pinned: each node ID, whether it was checked and where it
// was last reached; "Forget" lets one go on purpose (a node whose key changed is refused until
// its old key is forgotten).

#include <QWidget>

#include "node/node.h"

class QPushButton;
class QTreeWidget;

namespace qb::ui {

class KnownKeysWindow : public QWidget {
    Q_OBJECT
public:
    explicit KnownKeysWindow(node::Node& node, QWidget* parent = nullptr);
    void refresh();

private:
    void forgetSelected();

    node::Node& node_;
    QTreeWidget* lstKnownKeys_;
    QPushButton* cmdForgetKey_;
};

}  // namespace qb::ui
