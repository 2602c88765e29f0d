#pragma once
// The About window: the title, the version notes and the node's identity. "OK" closes it
// for good.

#include <QWidget>
#include <functional>

namespace qb::ui {

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    // identity: the line on the node's ID, or on why the lane stays unencrypted. knownKeys:
    // opens the window of the peers' pinned keys ("Known keys" beside the ID), none without.
    explicit AboutWindow(const QString& identity, std::function<void()> knownKeys = {},
                         QWidget* parent = nullptr);
};

}  // namespace qb::ui
