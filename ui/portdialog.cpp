/*
 * Puts the node's port form on screen and leaves the decisions to the node. The box is bound to
 * the form's text, and the buttons call the node's handlers. Showing and hiding go the other way:
 * a change of form_.visible reaches follow(), which brings the window in line. The node must
 * outlive the dialog, which holds references to it and to its form.
 */
#include "ui/portdialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/binding.h"
#include "ui/controls.h"

namespace qb::ui {

namespace {

const QColor lavender(185, 183, 204);

QLabel* namedLabel(QWidget* parent, const char* name, const char* caption) {
    QLabel* l = label(parent, caption);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

}  // namespace

PortDialog::PortDialog(node::Node& node, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      node_(node),
      form_(node.frmDefaultPort()) {
    setObjectName(QStringLiteral("frmDefaultPort"));
    setWindowTitle(QStringLiteral("Connection Port"));
    setModal(false);
    QPalette pal = palette();
    // Only these two roles change, so the port box keeps the normal background of an input field.
    pal.setColor(QPalette::Window, lavender);
    pal.setColor(QPalette::Button, lavender);
    setPalette(pal);
    setAutoFillBackground(true);

    QLabel* label2 = namedLabel(
        this, "Label2",
        "Changing this port will make your computer unaccessable to other computers using the "
        "default port.  do not change this unless you desire to hide your computer.  Only "
        "computers using this same port can connect to you.");
    label2->setWordWrap(true);
    // With the layout's fixed size, this width decides where the text wraps and so how high the
    // dialog becomes.
    label2->setFixedWidth(300);
    QLabel* label1 = namedLabel(this, "Label1", "Connection Port");
    auto* txtPort = new QLineEdit(this);
    txtPort->setObjectName(QStringLiteral("txtPort"));
    txtPort->setEchoMode(QLineEdit::Password);
    // Every character shows as "*", whatever the style's own mask character is.
    txtPort->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    bindText(txtPort, form_.txtPort, wireText(node));

    QPushButton* cmdOK = button(this, "cmdOK", "Set", nullptr);
    cmdOK->setAutoDefault(true);
    cmdOK->setDefault(true);
    QPushButton* cmdCancel = button(this, "cmdCancel", "Cancel", nullptr);
    QPushButton* command1 = button(this, "Command1", "Use Default", nullptr);

    auto* portRow = new QHBoxLayout;
    portRow->addWidget(label1);
    portRow->addWidget(txtPort, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(command1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->addWidget(label2);
    column->addLayout(portRow);
    column->addLayout(buttons);
    // A fixed single border: the user cannot size it.
    column->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdOK, &QPushButton::clicked, this, [this] { node_.frmDefaultPort_cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, &PortDialog::reject);
    connect(command1, &QPushButton::clicked, this,
            [this] { node_.frmDefaultPort_Command1_Click(); });

    // The form belongs to the node and can report a change after the dialog is destroyed; the
    // guarded pointer turns that call into nothing.
    QPointer<PortDialog> self(this);
    form_.visible.onChange([self](const bool&) {
        if (self) self->follow(self->form_.visible.get());
    });
}

// The node goes first, so that a dialog shown through follow() is up before it is raised. For one
// already open, follow() changes nothing and the last two calls bring it forward.
void PortDialog::mnuPort_Click() {
    node_.mnuPort_Click();
    raise();
    activateWindow();
}

// QDialog::reject() is not called: the window stays until the node clears form_.visible and
// follow() hides it.
void PortDialog::reject() { node_.frmDefaultPort_cmdCancel_Click(); }

void PortDialog::unload() {
    // Set before hiding, so that a later change of form_.visible cannot show the dialog again.
    // hide() also avoids reject(), and with it the node's Cancel handler.
    unloading_ = true;
    hide();
}

void PortDialog::follow(bool visible) {
    if (unloading_) return;
    // Comparing with the real state keeps a repeated notice from centring again a dialog the user
    // has moved.
    if (visible && !isVisible()) {
        show();
        // Comes after show(), because the frame's size is not known before the window is up.
        centre();
        if (auto* box = findChild<QLineEdit*>(QStringLiteral("txtPort"))) box->setFocus();
    }
    if (!visible && isVisible()) hide();
}

void PortDialog::centre() {
    QScreen* s = screen();
    if (!s) return;
    const QRect avail = s->availableGeometry();
    const QSize outer = frameGeometry().size();
    // The area's own origin counts: with 1920 by 1040 free from (0, 40) and a dialog of 320 by
    // 200, it lands at (800, 460).
    move(avail.x() + (avail.width() - outer.width()) / 2,
         avail.y() + (avail.height() - outer.height()) / 2);
}

}  // namespace qb::ui
