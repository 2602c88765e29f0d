#pragma once
// The "Settings/Log" page: the user's name, the local address, the activity log and the
// preferences.

#include <QWidget>

#include "node/node.h"

namespace qb::ui {

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(node::Node& node, QWidget* parent = nullptr);

private:
    node::Node& node_;
};

}  // namespace qb::ui
