// The main window keeps its fixed size whatever font the desktop has: where the controls would
// not fit, the font is made smaller, and every caption on every page and window shows whole.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>

#include "eventloop.h"
#include "ui/aboutwindow.h"
#include "ui/connectwindow.h"
#include "ui/portdialog.h"
#include "ui/statusbar.h"
#include "ui/welcomewindow.h"
#include "uinode.h"
#include "windowhost.h"  // prints texts

namespace qb::qttest {
namespace {

QString describe(const QWidget* w) {
    QString caption;
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) caption = b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) caption = l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) caption = g->title();
    return QStringLiteral("%1 %2 \"%3\" %4x%5")
        .arg(QString::fromUtf8(w->metaObject()->className()), w->objectName(), caption)
        .arg(w->width())
        .arg(w->height());
}

// Whether the control shows all of its caption in the place it has been given.
bool showsWhole(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    if (parent && !w->isWindow() && !parent->rect().contains(w->geometry())) return false;
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->wordWrap()) return l->height() >= l->heightForWidth(l->width());
        // The status panels have fixed widths and say for themselves; the line above them
        // cuts what does not fit.
        for (const QWidget* p = l->parentWidget(); p; p = p->parentWidget())
            if (qobject_cast<const ui::StatusBar*>(p)) return true;
        return l->width() >= l->minimumSizeHint().width() &&
               l->height() >= l->minimumSizeHint().height();
    }
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QGroupBox*>(w))
        return w->width() >= w->minimumSizeHint().width() &&
               w->height() >= w->minimumSizeHint().height();
    if (auto* bar = qobject_cast<const QTabBar*>(w)) return bar->width() >= bar->sizeHint().width();
    return true;
}

// The controls that show less than their whole caption, one per line; empty when none does.
std::string clippedIn(const QWidget* window) {
    QStringList out;
    for (const QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisible() && !showsWhole(w)) out << describe(w);
    return out.join(u'\n').toStdString();
}

class DesktopFont : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        QFont f = saved_;
        f.setPointSizeF(GetParam());
        QApplication::setFont(f);
    }
    void TearDown() override { QApplication::setFont(saved_); }

private:
    const QFont saved_ = QApplication::font();
};

TEST_P(DesktopFont, TheMainWindowKeepsItsSizeAndEveryPageShowsItsCaptionsWhole) {
    UiNode ui;
    ui.node.Form_Load();
    ui.form().StatusBar1[1] = "Connections open: 888";
    ui.window.show();
    ASSERT_TRUE(spinUntil([&] {
        return ui.window.frameGeometry().size() == ui::MainWindow::outerSize;
    })) << ui.window.frameGeometry().width()
        << "x" << ui.window.frameGeometry().height();
    const qreal points = ui.window.font().pointSizeF();
    EXPECT_LE(points, GetParam());
    EXPECT_GE(points, 7.0);
    if (GetParam() == 9.0) {
        EXPECT_EQ(points, 9.0) << "the usual desktop font fits as it is";
    }
    // Each size is measured as it would be laid out, not with the heights the size tried
    // before left behind: 10 points fit, and a larger desktop font ends no smaller.
    EXPECT_GE(points, std::min(GetParam(), 10.0));

    auto* bar = ui.find<QToolBar>("Toolbar1");
    for (QAction* a : bar->actions())
        EXPECT_TRUE(bar->widgetForAction(a)->isVisible()) << a->text().toStdString();
    EXPECT_TRUE(ui.window.findChild<ui::StatusBar*>()->textsFit());
    for (int page = 0; page < ui.tabs()->count(); ++page) {
        SCOPED_TRACE(ui.tabs()->tabText(page).toStdString());
        ui.tabs()->setCurrentIndex(page);
        QApplication::processEvents();
        EXPECT_EQ(clippedIn(&ui.window), "");
    }
}

TEST_P(DesktopFont, TheOtherWindowsShowTheirCaptionsWhole) {
    UiNode ui;
    ui.node.Form_Load();
    ui.window.Toolbar1_ButtonClick("connect");
    ui.window.Toolbar1_ButtonClick("welcome");
    ui.window.mnuAbout_Click();
    ui.window.portDialog().mnuPort_Click();
    QApplication::processEvents();
    for (QWidget* w : {static_cast<QWidget*>(&ui.window.connectWindow()),
                       static_cast<QWidget*>(&ui.window.welcomeWindow()),
                       static_cast<QWidget*>(ui.window.aboutWindow()),
                       static_cast<QWidget*>(&ui.window.portDialog())}) {
        SCOPED_TRACE(w->objectName().toStdString());
        ASSERT_TRUE(w->isVisible());
        EXPECT_EQ(w->font().pointSizeF(), ui.window.font().pointSizeF());
        EXPECT_EQ(clippedIn(w), "");
    }
    EXPECT_GE(ui.window.connectWindow().width(), ui::ConnectWindow::designSize.width());
    EXPECT_GE(ui.window.connectWindow().height(), ui::ConnectWindow::designSize.height());
}

INSTANTIATE_TEST_SUITE_P(Points, DesktopFont, ::testing::Values(8.0, 9.0, 10.0, 11.0, 12.0, 14.0),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param * 10)) + "tenths";
                         });

}  // namespace
}  // namespace qb::qttest
