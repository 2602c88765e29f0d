// The peer window and the Known keys window over two nodes with keys on real TLS: the short code
// both sides compare, the tree's mark of each peer's lane, "Mark as checked" and "Forget".

#include "ui/peerwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>

#include "eventloop.h"
#include "identity/lanewatch.h"
#include "platform/openssl/opensslkeystore.h"
#include "qthost.h"
#include "ui/knownkeyswindow.h"
#include "ui/mainwindow.h"

namespace qb::qttest {
namespace {

// A missing label reads as empty text instead of being dereferenced, so the caller's comparison
// fails with both values printed.
QString labelText(QWidget* w, const char* name) {
    auto* l = w->findChild<QLabel*>(QString::fromUtf8(name));
    return l ? l->text() : QString();
}

// Pictures for looking at, where the one who runs the test asks for them.
void shoot(QWidget* w, const char* name) {
    // The result of save is not looked at, so a picture that cannot be written does not fail the
    // test.
    if (const char* dir = std::getenv("QB_SHOTS_DIR"))
        w->grab().save(QString::fromUtf8(dir) + "/" + QString::fromUtf8(name) + ".png");
}

TEST(PeerWindow, ShowsTheShortCodeBothSidesShareAndMarksAndForgetsThePeer) {
    // Declared ahead of both hosts, whose nodes are given a pointer to it, so it is destroyed
    // after them. The window in turn follows ann and goes before the node it refers to.
    platform::openssl::OpenSslKeyStore keys;
    const int port = freePortOn({QHostAddress("127.0.0.97"), QHostAddress("127.0.0.98")});
    ASSERT_NE(port, 0);
    QtHost ann("127.0.0.97", "Ann", port, nullptr, true, &keys);
    QtHost bob("127.0.0.98", "Bob", port, nullptr, true, &keys);
    ui::MainWindow window(*ann.node);
    window.show();
    ASSERT_TRUE(ann.connectTo(bob));
    // connectTo waits only for the tree entries, so the encrypted lane is awaited on both sides
    // before codes are compared.
    ASSERT_TRUE(spinUntil([&] {
        return ann.node->peerSecurity(1).encrypted && bob.node->peerSecurity(1).encrypted;
    }));
    auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("tvwConnects"));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* item = tree->topLevelItem(0);
    ASSERT_TRUE(spinUntil([&] { return item->toolTip(0).contains("identity not checked"); }));

    // A double click on the peer's entry opens its window.
    emit tree->itemDoubleClicked(item, 0);
    ui::PeerWindow* peer = nullptr;
    // The cast rests on the object name alone; the visibility test passes over a peer window that
    // exists but is not shown.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmPeer" && w->isVisible()) peer = static_cast<ui::PeerWindow*>(w);
    ASSERT_NE(peer, nullptr);
    // substr(9) drops the first nine characters of the about text; the label must equal all that
    // remains.
    EXPECT_EQ(labelText(peer, "lblPeerNodeId").toStdString(), bob.node->aboutIdentity().substr(9));
    // The expected code is read from bob's node while the label belongs to ann's window, so this
    // proves that both ends derived the same code.
    EXPECT_EQ(labelText(peer, "lblShortCode").toStdString(), bob.node->peerSecurity(1).shortCode);
    shoot(peer, "frmPeer");
    auto* mark = peer->findChild<QPushButton*>(QStringLiteral("cmdMarkChecked"));
    ASSERT_TRUE(mark && mark->isEnabled());
    mark->click();
    EXPECT_TRUE(ann.node->peerSecurity(1).checked);
    EXPECT_FALSE(mark->isEnabled());
    // "identity checked" does not occur inside "identity not checked", so the old tip cannot end
    // this wait early.
    ASSERT_TRUE(spinUntil([&] { return item->toolTip(0).contains("identity checked"); }));
    EXPECT_FALSE(item->toolTip(0).contains("not checked"));
    shoot(&window, "frmMain-peer-checked");

    window.mnuAbout_Click();
    ASSERT_NE(window.aboutWindow(), nullptr);
    shoot(window.aboutWindow(), "frmAbout");
    window.aboutWindow()->findChild<QPushButton*>(QStringLiteral("cmdKnownKeys"))->click();
    ui::KnownKeysWindow* known = window.knownKeysWindow();
    ASSERT_NE(known, nullptr);
    auto* list = known->findChild<QTreeWidget*>(QStringLiteral("lstKnownKeys"));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), bob.node->aboutIdentity().substr(9));
    EXPECT_EQ(list->topLevelItem(0)->text(1), "yes");
    EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(), "127.0.0.98:" + std::to_string(port));
    shoot(known, "frmKnownKeys");
    // The only row is made current before the click. Afterwards the node's own keys are read as
    // well as the list, so a row removed from the view alone would not pass.
    list->setCurrentItem(list->topLevelItem(0));
    known->findChild<QPushButton*>(QStringLiteral("cmdForgetKey"))->click();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_TRUE(ann.node->knownKeys().empty());
    window.close();
}

}  // namespace
}  // namespace qb::qttest
