#pragma once
// The port dialog frmDefaultPort, "Connection Port": the port box shown as stars, "Set" (the
// default button, Enter), "Cancel" (Esc, and the close box) and "Use Default". Modeless; made
// once and only hidden when unloaded, since its box is filled afresh at every opening.

#include <QDialog>

#include "node/node.h"

namespace qb::ui {

class PortDialog : public QDialog {
    Q_OBJECT
public:
    explicit PortDialog(node::Node& node, QWidget* parent = nullptr);

    // "Port" in the File menu: loads the dialog, or brings it forward when it is open.
    void mnuPort_Click();
    // The end of the program: the dialog goes for good.
    void unload();

public slots:
    // Esc and the close box: what "Cancel" does.
    void reject() override;

private:
    void follow(bool visible);
    void centre();

    node::Node& node_;
    core::DefaultPortForm& form_;
    bool unloading_ = false;
};

}  // namespace qb::ui
