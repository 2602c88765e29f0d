#pragma once
// The "Settings/Log" page: the user's name, the local address, the activity log and the
// preferences.

#include <QWidget>

#include "core/node.h"

namespace qb::ui {

class SettingsPage : public QWidget {
    Q_OBJECT
  public:
    SettingsPage(core::Node& node, QWidget* parent = nullptr);

  private:
    core::Node& node_;
};

}  // namespace qb::ui
