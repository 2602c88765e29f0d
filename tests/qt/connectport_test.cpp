// Reaching a node that listens on another port than this one, by "address:port" in the
// connect box, on real loopback sockets.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "eventloop.h"
#include "qthost.h"
#include "windowhost.h"

namespace qb::qttest {
namespace {

TEST(ConnectToAnotherPort, AnAddressWithItsPortReachesANodeThatListensThere) {
    const int annPort = freePortOn({QHostAddress("127.0.0.81"), QHostAddress("127.0.0.82")});
    ASSERT_NE(annPort, 0);
    QtHost ann("127.0.0.81", "Ann", annPort);
    // Ann holds her port now, so the next one free on both addresses is another.
    const int bobPort = freePortOn({QHostAddress("127.0.0.81"), QHostAddress("127.0.0.82")});
    ASSERT_NE(bobPort, 0);
    ASSERT_NE(bobPort, annPort);
    QtHost bob("127.0.0.82", "Bob", bobPort);

    // On Ann's own port nobody answers at Bob's address.
    ann.node->cmdConnect_Click("127.0.0.82");
    ASSERT_TRUE(
        spinUntil([&] { return ann.transcript().find(" Failed.") != std::string::npos; }, 10'000));

    const std::string typed = "127.0.0.82:" + std::to_string(bobPort);
    ann.node->cmdConnect_Click(typed);
    EXPECT_TRUE(ann.transcriptHas("Connecting to IP " + typed + "."));
    ASSERT_TRUE(spinUntil([&] { return ann.connectedTo(bob) && bob.connectedTo(ann); }));
    // Once there, the same address and port is a node already connected to.
    ann.node->cmdConnect_Click(typed);
    ASSERT_FALSE(ann.view.boxes().empty());
    EXPECT_EQ(ann.view.boxes().back().text, "You are already connected to this node.");
}

std::string favoritesOf(const WindowHost& h) {
    std::ifstream in(h.dir / "app" / "favorites.cfg", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void addToFavorites(WindowHost& h, const char* peer) {
    h.selectConnection(peer);
    h.click("cmdAddFavorites");
    QMessageBox* box = h.waitForBox();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->text(), QStringLiteral("Add %1 to favorite?").arg(QString::fromUtf8(peer)));
    h.answerBox(box, "&Yes");
    ASSERT_TRUE(spinUntil([&] { return !favoritesOf(h).empty(); }));
}

TEST(ConnectToAnotherPort, AFavoriteKeepsThePortItWasReachedOnAndConnectsThereAgain) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::vector<QHostAddress> both{QHostAddress("127.0.0.85"), QHostAddress("127.0.0.86")};
    const int annPort = freePortOn(both);
    ASSERT_NE(annPort, 0);
    auto ann =
        std::make_unique<WindowHost>("127.0.0.85", "Ann", root.path().toStdString(), annPort);
    const int bobPort = freePortOn(both);
    ASSERT_NE(bobPort, 0);
    ASSERT_NE(bobPort, annPort);
    auto bob =
        std::make_unique<WindowHost>("127.0.0.86", "Bob", root.path().toStdString(), bobPort);

    const std::string typed = "127.0.0.86:" + std::to_string(bobPort);
    QTest::mouseClick(
        ann->find<QToolBar>("Toolbar1")->widgetForAction(ann->find<QAction>("connect")),
        Qt::LeftButton);
    typeAndEnter(ann->find<QLineEdit>("txtConnection", true), QString::fromStdString(typed));
    ASSERT_TRUE(spinUntil([&] { return ann->connectedTo(*bob) && bob->connectedTo(*ann); }));

    addToFavorites(*ann, "Bob");
    EXPECT_EQ(favoritesOf(*ann), "\"Bob\"\r\n\"" + typed + "\"\r\n");
    // Bob was reached from Ann's side on a port chosen by the system: his favourite is the
    // plain address, reached on his own port.
    addToFavorites(*bob, "Ann");
    EXPECT_EQ(favoritesOf(*bob), "\"Ann\"\r\n\"127.0.0.85\"\r\n");

    // Ann starts again and connects from the favourite alone.
    ann.reset();
    ASSERT_TRUE(spinUntil([&] { return bob->node->state().openCount == 0; }));
    ann = std::make_unique<WindowHost>("127.0.0.85", "Ann", root.path().toStdString(), annPort);
    ann->window->Toolbar1_ButtonClick("connect");
    auto* favourites = ann->find<QListWidget>("lstConnections", true);
    ASSERT_EQ(rows(favourites), QStringList{QString::fromStdString("Bob\t" + typed)});
    clickRow(favourites, 0);
    EXPECT_EQ(ann->node->frmConnect().txtConnection.get(), typed);
    ann->click("cmdConnectTo", true);
    EXPECT_TRUE(spinUntil([&] { return ann->connectedTo(*bob) && bob->connectedTo(*ann); }));
    endHosts({&ann, &bob}, root.path().toStdString());
}

}  // namespace
}  // namespace qb::qttest
