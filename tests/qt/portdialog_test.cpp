// The port dialog on screen: its look, the masked box, and Set, Cancel and Use Default by
// button and by key.

#include "ui/portdialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "eventloop.h"
#include "uinode.h"

namespace qb::qttest {
namespace {

// Delivers the press and release straight to the widget with sendEvent, so both are handled before
// this returns and neither keyboard focus nor the event loop matters. Return carries the text
// "\r", as it does from a real keyboard.
void key(QWidget* w, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier,
                    k == Qt::Key_Return ? QStringLiteral("\r") : QString());
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// A node with its main window shown, loaded before any dialog is opened. Each test builds its own,
// so a port set in one does not carry over to the next.
struct PortUi : UiNode {
    PortUi() {
        node.Form_Load();
        window.show();
    }
    ui::PortDialog& dlg() { return window.portDialog(); }
    // Goes through the menu action instead of showing the dialog itself, so every test also relies
    // on the menu being wired to it.
    void openFromMenu() { find<QAction>("mnuPort")->trigger(); }
    template <typename W = QWidget>
    W* in(const char* name) {
        // Looks up by object name and type together; the result is null when either differs.
        return dlg().findChild<W*>(QString::fromUtf8(name));
    }
    QLineEdit* box() { return in<QLineEdit>("txtPort"); }
};

TEST(PortDialog, LooksAsDesigned) {
    PortUi ui;
    ui.openFromMenu();
    ui::PortDialog& d = ui.dlg();
    ASSERT_TRUE(d.isVisible());
    EXPECT_EQ(d.objectName(), QStringLiteral("frmDefaultPort"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Connection Port"));
    // The main window stays usable while the dialog is open.
    EXPECT_FALSE(d.isModal());
    EXPECT_EQ(d.palette().color(QPalette::Window), QColor(185, 183, 204));
    EXPECT_EQ(d.palette().color(QPalette::Button), QColor(185, 183, 204));
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes are what fixes a widget's size in Qt.
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "the user cannot size it";
    EXPECT_EQ(ui.in<QLabel>("Label1")->text(), QStringLiteral("Connection Port"));
    EXPECT_EQ(ui.in<QLabel>("Label2")->text(),
              QStringLiteral("Changing this port will make your computer unaccessable to other "
                             "computers using the default port.  do not change this unless you "
                             "desire to hide your computer.  Only computers using this same port "
                             "can connect to you."));
    // Buttons from left to right.
    const char* names[] = {"cmdOK", "cmdCancel", "Command1"};
    const char* captions[] = {"Set", "Cancel", "Use Default"};
    // Starts below 0 so that a first button at x = 0 would still count as further right.
    int lastX = -1;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        auto* b = ui.in<QPushButton>(names[i]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), QString::fromUtf8(captions[i]));
        EXPECT_GT(b->x(), lastX);
        lastX = b->x();
    }
    EXPECT_TRUE(ui.in<QPushButton>("cmdOK")->isDefault());
    // Label2 above the port row.
    EXPECT_LT(ui.in<QLabel>("Label2")->y(), ui.box()->y());
    EXPECT_LT(ui.in<QLabel>("Label1")->x(), ui.box()->x());
    // Centred on the screen.
    const QRect avail = d.screen()->availableGeometry();
    // Centres are whole pixels, so an odd difference in size can leave them one apart.
    EXPECT_LE(std::abs(d.frameGeometry().center().x() - avail.center().x()), 1);
    EXPECT_LE(std::abs(d.frameGeometry().center().y() - avail.center().y()), 1);
}

TEST(PortDialog, TheBoxShowsThePortInForceAsStars) {
    PortUi ui;
    // Set before the dialog opens, because the box is filled from the state on opening.
    ui.node.state().connectionPort = 2345;
    ui.openFromMenu();
    EXPECT_EQ(ui.box()->text(), QStringLiteral("2345"));
    EXPECT_EQ(ui.box()->echoMode(), QLineEdit::Password);
    // Checked apart from the echo mode, since Qt takes the mask character from the style, and many
    // styles use a dot. Four digits give four stars.
    EXPECT_EQ(ui.box()->displayText(), QStringLiteral("****"));
}

TEST(PortDialog, EnterSetsTheTypedPortAndClosesTheDialog) {
    PortUi ui;
    ui.openFromMenu();
    ui.box()->setText(QStringLiteral("2345"));
    // The key goes to the box and not to cmdOK, so this covers the way from typing to Set.
    key(ui.box(), Qt::Key_Return);
    EXPECT_EQ(ui.node.state().connectionPort, 2345);
    EXPECT_FALSE(ui.dlg().isVisible());
    // Opened afresh, it starts from the port in force.
    ui.openFromMenu();
    EXPECT_EQ(ui.box()->text(), QStringLiteral("2345"));
}

TEST(PortDialog, SetWithNoPortIsRefusedAndTheDialogStays) {
    PortUi ui;
    ui.openFromMenu();
    // All digits, but above the limit of 32767, so it is the range check that refuses it.
    ui.box()->setText(QStringLiteral("70000"));
    ui.in<QPushButton>("cmdOK")->click();
    EXPECT_EQ(ui.node.state().connectionPort, 2001);
    EXPECT_TRUE(ui.dlg().isVisible());
    // The message box may appear only after click() has returned, so the event loop runs until it
    // does.
    ASSERT_TRUE(spinUntil([&] { return ui.view.currentBox() != nullptr; }));
    EXPECT_EQ(ui.view.currentBox()->text(),
              QStringLiteral("The port must be a whole number from 1 to 32767. The port stays "
                             "2001."));
}

TEST(PortDialog, EscAndTheCloseBoxCancelWithoutReadingTheBox) {
    // Both ways out must end alike. Each round has a fresh node, so the first cannot hide a fault
    // in the second.
    for (bool esc : {true, false}) {
        SCOPED_TRACE(esc ? "Esc" : "close box");
        PortUi ui;
        ui.openFromMenu();
        ui.box()->setText(QStringLiteral("2345"));
        if (esc)
            key(ui.box(), Qt::Key_Escape);
        else
            ui.dlg().close();
        EXPECT_FALSE(ui.dlg().isVisible());
        // The node's form keeps its own visible flag, which must follow the widget when the window
        // closes by itself and not through a button.
        EXPECT_FALSE(ui.node.frmDefaultPort().visible.get());
        EXPECT_EQ(ui.node.state().connectionPort, 2001);
        ui.openFromMenu();
        EXPECT_TRUE(ui.dlg().isVisible());
        // The typed 2345 is gone: the box is filled again from the port in force.
        EXPECT_EQ(ui.box()->text(), QStringLiteral("2001"));
    }
}

// From 3000 the button alone brings the port to 2001, without Set. The Cancel that follows only
// closes the dialog and does not bring 3000 back.
TEST(PortDialog, UseDefaultSetsItAtOnceAndStaysOpen) {
    PortUi ui;
    ui.node.state().connectionPort = 3000;
    ui.openFromMenu();
    ui.in<QPushButton>("Command1")->click();
    EXPECT_EQ(ui.node.state().connectionPort, 2001);
    EXPECT_EQ(ui.box()->text(), QStringLiteral("2001"));
    EXPECT_TRUE(ui.dlg().isVisible());
    ui.in<QPushButton>("cmdCancel")->click();
    EXPECT_FALSE(ui.dlg().isVisible());
    EXPECT_EQ(ui.node.state().connectionPort, 2001);
}

TEST(PortDialog, ExitTakesTheDialogAlong) {
    PortUi ui;
    ui.openFromMenu();
    ui.find<QAction>("mnuExit")->trigger();
    // Checked right after the trigger with no spinning, so the dialog has to be hidden by the time
    // the action returns.
    EXPECT_FALSE(ui.dlg().isVisible());
}

}  // namespace
}  // namespace qb::qttest
