#pragma once
// The About window: the title, the version notes and the node's identity. "OK" closes it
// for good.

#include <QWidget>

namespace qb::ui {

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    // identity: the line on the node's ID, or on why the lane stays unencrypted.
    explicit AboutWindow(const QString& identity, QWidget* parent = nullptr);
};

}  // namespace qb::ui
