#pragma once
// The welcome message editor. Hiding it keeps what its box holds, a cancelled edit included.

#include <QWidget>

#include "node/node.h"

namespace qb::ui {

class WelcomeWindow : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeWindow(node::Node& node, QWidget* parent = nullptr);

    // Loads the editor the first time, then shows it in front.
    void open();
    void unload();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void follow(bool visible);

    node::Node& node_;
    core::WelcomeForm& form_;
    bool unloading_ = false;
};

}  // namespace qb::ui
