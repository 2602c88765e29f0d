// A peer's line while the user types elsewhere, in the real windows: Ann (127.0.0.111) types a
// folder path on the Download page, or an address in the Connect window, when Bob (127.0.0.112,
// a node without windows) says something. The page, the keyboard and what was typed stay with Ann;
// the line waits counted on the chat tab until the page is shown.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <memory>
#include <random>

#include "eventloop.h"
#include "qthost.h"
#include "ui/connectwindow.h"
#include "windowhost.h"

namespace qb::qttest {
namespace {

namespace fs = std::filesystem;

class PeerFocusWindows : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("qb-peerfocus-" + std::to_string(rd()));
        const int port = freePortOn({QHostAddress("127.0.0.111"), QHostAddress("127.0.0.112")});
        ASSERT_NE(port, 0);
        ann = std::make_unique<WindowHost>("127.0.0.111", "Ann", root, port);
        bob = std::make_unique<QtHost>("127.0.0.112", "Bob", port);
        bob->node->cmdConnect_Click(ann->address);
        ASSERT_TRUE(spinUntil([&] { return ann->transcriptHas("Bob is Connected"); }));
        spinFor(400);  // the welcome texts and contact lists go by
        ann->window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ann->window.get()));
    }
    void TearDown() override {
        bob.reset();
        endHosts({&ann}, root);
    }

    void bobSays(const std::string& line) {
        bob->node->frmMain().txtSend = line;
        bob->node->cmdSend_Click();
        ASSERT_TRUE(spinUntil([&] { return ann->transcriptHas("Bob: " + line); }));
        QApplication::processEvents();
    }
    // The keys go where the focus is, as the keyboard's do.
    static void typeOn(const QString& text) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        QTest::keyClicks(w, text);
    }
    QLabel* unreadMark() const {
        return ann->find<QTabWidget>("SSTab1")->tabBar()->findChild<QLabel*>(
            QStringLiteral("unreadLines"));
    }

    fs::path root;
    std::unique_ptr<WindowHost> ann;
    std::unique_ptr<QtHost> bob;
};

TEST_F(PeerFocusWindows, ALineWhileTheUserTypesAFolderPathLeavesPageKeysAndTextAlone) {
    ann->showPage("Download");
    auto* folder = ann->find("Dir1")->findChild<QLineEdit*>();
    QTest::mouseClick(folder, Qt::LeftButton);
    folder->selectAll();
    typeOn(QStringLiteral("/tmp/pa"));
    ASSERT_EQ(QApplication::focusWidget(), folder);

    bobSays("are you there?");
    EXPECT_EQ(ann->find<QTabWidget>("SSTab1")->currentIndex(), 1);
    EXPECT_EQ(ann->node->frmMain().SSTab1.get(), 1);
    EXPECT_EQ(QApplication::focusWidget(), folder);
    EXPECT_EQ(folder->text(), QStringLiteral("/tmp/pa"));
    ASSERT_NE(unreadMark(), nullptr);
    EXPECT_TRUE(unreadMark()->isVisible());
    EXPECT_EQ(unreadMark()->text(), QStringLiteral("1"));
    // The caption stays as it is; the count is beside it.
    EXPECT_EQ(ann->find<QTabWidget>("SSTab1")->tabText(0), QStringLiteral("Connections/Chat"));

    // The rest of the path goes where it was being typed, and nothing to Bob.
    typeOn(QStringLiteral("th"));
    EXPECT_EQ(folder->text(), QStringLiteral("/tmp/path"));
    EXPECT_EQ(ann->find<QPlainTextEdit>("txtSend")->toPlainText(), QString());
    bobSays("hello?");
    EXPECT_EQ(unreadMark()->text(), QStringLiteral("2"));
    spinFor(300);
    EXPECT_FALSE(bob->transcriptHas("Ann: th"));

    // Seen with the page: the count goes.
    ann->showPage("Connections/Chat");
    EXPECT_EQ(ann->node->frmMain().unreadLines.get(), 0);
    EXPECT_FALSE(unreadMark()->isVisible());
}

TEST_F(PeerFocusWindows, ALineWhileTheUserTypesInTheConnectWindowLeavesItInFront) {
    ann->showPage("Connections/Chat");
    ann->window->Toolbar1_ButtonClick("connect");
    auto& frmConnect = ann->window->connectWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frmConnect));
    typeOn(QStringLiteral("127.0.0."));
    auto* address = ann->find<QLineEdit>("txtConnection", true);
    ASSERT_EQ(QApplication::focusWidget(), address);

    bobSays("anyone?");
    EXPECT_EQ(QApplication::activeWindow(), &frmConnect);
    EXPECT_EQ(QApplication::focusWidget(), address);
    typeOn(QStringLiteral("9"));
    EXPECT_EQ(address->text(), QStringLiteral("127.0.0.9"));
    ann->window->connectWindow().close();
}

TEST_F(PeerFocusWindows, OnTheChatPageTheLineStillPutsTheFocusInTheChatEntry) {
    ann->showPage("Connections/Chat");
    ann->find("tvwConnects")->setFocus();
    bobSays("hi Ann");
    EXPECT_EQ(QApplication::focusWidget(), ann->find("txtSend"));
    EXPECT_EQ(ann->node->frmMain().unreadLines.get(), 0);
    EXPECT_FALSE(unreadMark() && unreadMark()->isVisible());
}

TEST_F(PeerFocusWindows, BringingTheWindowForwardShowsThePageAndClearsTheCount) {
    ann->showPage("Settings/Log");
    bobSays("look here");
    EXPECT_EQ(ann->node->frmMain().unreadLines.get(), 1);
    ann->window->showMinimized();
    QApplication::processEvents();
    ann->window->bringForward(core::MainForm::chatPage);
    EXPECT_FALSE(ann->window->isMinimized());
    EXPECT_EQ(ann->find<QTabWidget>("SSTab1")->currentIndex(), 0);
    EXPECT_EQ(ann->node->frmMain().unreadLines.get(), 0);
}

}  // namespace
}  // namespace qb::qttest
