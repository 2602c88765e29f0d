#pragma once
// The About window: the title and the version notes. "OK" closes it for good.

#include <QWidget>

namespace qb::ui {

class AboutWindow : public QWidget {
    Q_OBJECT
  public:
    explicit AboutWindow(QWidget* parent = nullptr);
};

}  // namespace qb::ui
