/*
 * An editor box bound to the welcome form's text, in a window that shows and hides with the form's
 * visible field. The buttons and the close box only call the node; the window itself hides when
 * the field turns false and follow() runs. After unload() the field no longer moves it.
 */
#include "ui/welcomewindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/binding.h"
#include "ui/controls.h"

namespace qb::ui {

WelcomeWindow::WelcomeWindow(node::Node& node, QWidget* parent)
    : QWidget(parent, Qt::Window), node_(node), form_(node.frmWelcome()) {
    setObjectName(QStringLiteral("frmWelcome"));
    setWindowTitle(QStringLiteral("New Welcome message"));
    resize(380, 230);

    QLabel* prompt = label(this, "Enter a welcome message for anyone who visits your node:");
    prompt->setObjectName(QStringLiteral("Label1"));
    prompt->setWordWrap(true);
    auto* txtWelcome = new QPlainTextEdit(this);
    txtWelcome->setObjectName(QStringLiteral("txtWelcome"));
    txtWelcome->setToolTip(
        QStringLiteral("Enter Welcome message in here for visitors to read on connect."));
    // Tab moves on to the buttons instead of typing a tab into the message.
    txtWelcome->setTabChangesFocus(true);
    bindLines(txtWelcome, form_.txtWelcome, typedText(node, "txtWelcome"));
    QPushButton* done = button(this, "Command2", "Done", nullptr);
    QPushButton* cancel = button(this, "Command1", "Cancel", nullptr);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(done);
    buttons->addWidget(cancel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->addWidget(prompt);
    column->addWidget(txtWelcome, 1);
    column->addLayout(buttons);

    connect(done, &QPushButton::clicked, this, [this] { node_.frmWelcome_Done(); });
    connect(cancel, &QPushButton::clicked, this, [this] { node_.frmWelcome_Cancel(); });

    QPointer<WelcomeWindow> self(this);
    form_.visible.onChange([self](const bool&) {
        if (self) self->follow(self->form_.visible.get());
    });
    // The callback reports later changes only, so the present value is applied once here.
    follow(form_.visible.get());
}

void WelcomeWindow::open() {
    node_.frmWelcome_Load();
    form_.visible = true;
    show();
    // Brings forward a window that was already open, which follow() leaves where it is.
    raise();
    activateWindow();
}

void WelcomeWindow::unload() {
    // Set before hiding, so that follow() cannot show the window again and closeEvent() lets it
    // close.
    unloading_ = true;
    hide();
}

void WelcomeWindow::follow(bool visible) {
    if (unloading_) return;
    if (visible && !isVisible()) show();
    if (!visible && isVisible()) hide();
}

void WelcomeWindow::closeEvent(QCloseEvent* e) {
    if (unloading_) {
        e->accept();
        return;
    }
    // The close box leaves the message as it was, like "Cancel", and keeps the editor's text.
    e->ignore();
    node_.frmWelcome_Cancel();
}

}  // namespace qb::ui
