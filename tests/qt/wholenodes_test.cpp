// Three whole nodes in one process, each with its windows and its application folder, each
// listening on a loopback address of its own (Ann 127.0.0.51, Bob 127.0.0.52, Cy 127.0.0.53),
// worked only through their controls: mouse clicks and typed keys, and the message boxes
// answered by clicking their buttons.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "eventloop.h"
#include "sharing/transfers.h"
#include "ui/connectwindow.h"
#include "ui/welcomewindow.h"
#include "windowhost.h"

namespace qb::qttest {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

void clickToolbar(WindowHost& h, const char* key) {
    auto* bar = h.find<QToolBar>("Toolbar1");
    QTest::mouseClick(bar->widgetForAction(h.find<QAction>(key)), Qt::LeftButton);
}

// Sets the node's welcome message in its editor, as the user does before anyone connects.
void typeWelcome(WindowHost& h, const QString& text) {
    clickToolbar(h, "welcome");
    auto* box = h.window->welcomeWindow().findChild<QPlainTextEdit*>(QStringLiteral("txtWelcome"));
    QTest::keyClicks(box, text);
    QTest::mouseClick(
        h.window->welcomeWindow().findChild<QAbstractButton*>(QStringLiteral("Command2")),
        Qt::LeftButton);
}

void typeChat(WindowHost& h, const QString& text) {
    h.showPage("Connections/Chat");
    QTest::keyClicks(h.find<QPlainTextEdit>("txtSend"), text);
}

// Answers the question on screen, which must have the text.
void answer(WindowHost& h, const std::string& question, const char* button) {
    QMessageBox* box = h.waitForBox();
    ASSERT_NE(box, nullptr) << "no question " << question;
    EXPECT_EQ(box->text().toStdString(), question);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Quinbarrow"));
    h.answerBox(box, button);
}

class WholeNodes : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("qb-wholenodes-" + std::to_string(rd()));
        const int port = freePortOn(
            {QHostAddress("127.0.0.51"), QHostAddress("127.0.0.52"), QHostAddress("127.0.0.53")});
        ASSERT_NE(port, 0);
        ann = std::make_unique<WindowHost>("127.0.0.51", "Ann", root, port);
        bob = std::make_unique<WindowHost>("127.0.0.52", "Bob", root, port);
        cy = std::make_unique<WindowHost>("127.0.0.53", "Cy", root, port);
        typeWelcome(*ann, QStringLiteral("Ann's node says hi"));
        typeWelcome(*bob, QStringLiteral("Bob's node says hi"));
        typeWelcome(*cy, QStringLiteral("Cy's node says hi"));
    }
    void TearDown() override { endHosts({&ann, &bob, &cy}, root); }

    // Both sides have shown each other's welcome, and the contact lists that follow it have
    // gone by: a message that only a quiet time can end must not meet the next one in one read.
    static void waitIntroduced(const WindowHost& a, const WindowHost& b) {
        const auto welcomed = [](const WindowHost& h, const WindowHost& peer) {
            return h.connectedTo(peer) &&
                   h.transcriptHas(peer.node->frmMain().txtName.get() + "'s node says hi");
        };
        ASSERT_TRUE(spinUntil([&] { return welcomed(a, b) && welcomed(b, a); }))
            << a.node->frmMain().txtOutput.text() << "\n--\n"
            << b.node->frmMain().txtOutput.text();
        spinFor(400);
    }

    fs::path root;
    std::unique_ptr<WindowHost> ann, bob, cy;
};

TEST_F(WholeNodes, ConnectInEachWayChatAddAFavouriteAndJoinASubNode) {
    // Ann types Bob's address into the connect box and presses Enter.
    connectThroughWindow(*ann, *bob);
    EXPECT_FALSE(ann->window->connectWindow().isVisible());
    waitIntroduced(*ann, *bob);
    EXPECT_TRUE(ann->transcriptHas("Bob is Connected"));
    EXPECT_TRUE(ann->find("cmdSend")->isEnabled());
    EXPECT_TRUE(ann->find("cmdDrop")->isEnabled());
    EXPECT_FALSE(ann->find("txtName")->isEnabled());

    // Ann's line goes out with Enter; Bob answers with the Send button.
    typeChat(*ann, QStringLiteral("hello, world"));
    QTest::keyClick(ann->find<QPlainTextEdit>("txtSend"), Qt::Key_Return);
    EXPECT_TRUE(ann->transcriptHas("Me: hello, world"));
    EXPECT_EQ(ann->find<QPlainTextEdit>("txtSend")->toPlainText(), QString());
    ASSERT_TRUE(spinUntil([&] { return bob->transcriptHas("Ann: hello, world"); }));
    typeChat(*bob, QStringLiteral("hi Ann"));
    bob->click("cmdSend");
    ASSERT_TRUE(spinUntil([&] { return ann->transcriptHas("Bob: hi Ann"); }));

    // Cy types Bob's address and clicks "Connect"; Ann sees Cy below Bob.
    clickToolbar(*cy, "connect");
    QTest::keyClicks(cy->find<QLineEdit>("txtConnection", true), QStringLiteral("127.0.0.52"));
    cy->click("cmdConnectTo", true);
    EXPECT_FALSE(cy->window->connectWindow().isVisible());
    waitIntroduced(*cy, *bob);
    ASSERT_TRUE(spinUntil([&] { return ann->connectionItem("Cy", "Bob") != nullptr; }));

    // Ann picks Cy below Bob and joins it from the tree's pop-up menu.
    ann->selectConnection("Cy", "Bob");
    auto* tree = ann->find<QTreeWidget>("tvwConnects");
    const QPoint overCy = tree->visualItemRect(ann->connectionItem("Cy", "Bob")).center();
    clickAt(tree->viewport(), overCy, Qt::RightButton);
    QMenu* join = ann->window->nodesMenu();
    ASSERT_TRUE(spinUntil([&] { return join->isVisible(); }));
    QAction* joinNode = ann->find<QAction>("JoinNode");
    QTest::mouseClick(join, Qt::LeftButton, Qt::NoModifier,
                      join->actionGeometry(joinNode).center());
    EXPECT_FALSE(join->isVisible());
    answer(*ann, "Connect to Cy?", "&Yes");
    waitIntroduced(*ann, *cy);
    EXPECT_EQ(ann->find<QLabel>("StatusBar1_2")->text(), QStringLiteral("Connections open: 2"));

    // A line now reaches both peers.
    typeChat(*ann, QStringLiteral("all three"));
    ann->click("cmdSend");
    ASSERT_TRUE(spinUntil([&] {
        return bob->transcriptHas("Ann: all three") && cy->transcriptHas("Ann: all three");
    }));

    // Bob becomes a favourite, saved in Ann's own folder.
    ann->selectConnection("Bob");
    ann->click("cmdAddFavorites");
    answer(*ann, "Add Bob to favorite?", "&Yes");
    auto* favourites = ann->find<QListWidget>("lstConnections", true);
    ASSERT_TRUE(spinUntil([&] { return favourites->count() == 1; }));
    EXPECT_EQ(rows(favourites), QStringList{QStringLiteral("Bob\t127.0.0.52")});
    EXPECT_NE(readAll(ann->dir / "app" / "favorites.cfg").find("127.0.0.52"), std::string::npos);

    // Ann drops Bob, then brings him back from the favourites.
    ann->selectConnection("Bob");
    ann->click("cmdDrop");
    answer(*ann, "Disconnect from Bob?", "&Yes");
    ASSERT_TRUE(spinUntil(
        [&] { return !ann->connectedTo(*bob) && bob->transcriptHas("Ann Disconnected."); }));
    spinFor(300);
    clickToolbar(*ann, "connect");
    clickRow(favourites, 0);
    EXPECT_EQ(ann->find<QLineEdit>("txtConnection", true)->text(), QStringLiteral("127.0.0.52"));
    ann->click("cmdConnectTo", true);
    waitIntroduced(*ann, *bob);
    EXPECT_EQ(ann->find<QLabel>("StatusBar1_2")->text(), QStringLiteral("Connections open: 2"));
}

TEST_F(WholeNodes, SearchConnectToTheSourceDownloadAndUpload) {
    // Ann and Cy both know Bob only. Cy shares a report over several chunks; Ann has a file to
    // upload; Bob lets uploads in.
    std::string report(9'000, '\0');
    std::mt19937 gen(11);
    for (auto& c : report) c = static_cast<char>(gen() & 0xFF);
    write(cy->dir / "share" / "Report.doc", report);
    cy->showPage("Share/Upload");
    cy->chooseFolder("Dir2", cy->dir / "share");
    const std::string upload = "every byte \x00\x01\xff counts"s;
    write(ann->dir / "share" / "up.bin", upload);
    ann->showPage("Share/Upload");
    ann->chooseFolder("Dir2", ann->dir / "share");
    ann->showPage("Download");
    ann->chooseFolder("Dir1", ann->dir / "down");
    bob->showPage("Download");
    bob->chooseFolder("Dir1", bob->dir / "down");
    bob->showPage("Share/Upload");
    bob->click("ChkUpload");
    connectThroughWindow(*ann, *bob);
    waitIntroduced(*ann, *bob);
    connectThroughWindow(*cy, *bob);
    waitIntroduced(*cy, *bob);

    // Ann searches with the "Search..." button and connects to where the report is.
    clickToolbar(*ann, "search");
    ui::ConnectWindow& frmConnect = ann->window->connectWindow();
    ASSERT_TRUE(frmConnect.isVisible());
    EXPECT_EQ(frmConnect.focusWidget(), ann->find("txtSearch", true));
    QTest::keyClicks(ann->find<QLineEdit>("txtSearch", true), QStringLiteral("report"));
    ann->click("cmdSearch", true);
    auto* lstSearch = ann->find<QListWidget>("lstSearch", true);
    ASSERT_TRUE(spinUntil([&] { return lstSearch->count() == 1; }));
    EXPECT_EQ(rows(lstSearch), QStringList{QStringLiteral("Report.doc\tCy\t127.0.0.53")});
    clickRow(lstSearch, 0);
    ann->click("Command1", true);
    EXPECT_FALSE(frmConnect.isVisible());
    waitIntroduced(*ann, *cy);

    // "Show Hosts Files" on Cy, then the report is fetched byte for byte.
    ann->selectConnection("Cy");
    ann->showPage("Download");
    ann->click("Command1");
    auto* lstFiles = ann->find<QListWidget>("lstFiles");
    ASSERT_TRUE(spinUntil([&] { return lstFiles->count() == 1; }));
    EXPECT_EQ(rows(lstFiles), QStringList{QStringLiteral("Report.doc")});
    spinFor(200);  // the user reads the list
    clickRow(lstFiles, 0);
    ann->click("cmdRequestFile");
    ASSERT_TRUE(
        spinUntil([&] { return ann->transcriptHas("File successfully downloaded from Cy."); }));
    EXPECT_EQ(ann->node->transfers().openFileCount(), 0);
    EXPECT_EQ(readAll(ann->dir / "down" / "Report.doc"), report);
    EXPECT_EQ(rows(ann->find<QListWidget>("File1")), QStringList{QStringLiteral("Report.doc")});

    // "Upload Selected" sends Ann's file into Bob's download folder.
    spinFor(300);
    ann->selectConnection("Bob");
    ann->showPage("Share/Upload");
    clickRow(ann->find<QListWidget>("File3"), 0);
    ann->click("cmdUpload");
    ASSERT_TRUE(
        spinUntil([&] { return bob->transcriptHas("File successfully downloaded from Ann."); }));
    EXPECT_EQ(readAll(bob->dir / "down" / "up.bin"), upload);
    EXPECT_EQ(rows(bob->find<QListWidget>("File1")), QStringList{QStringLiteral("up.bin")});
}

}  // namespace
}  // namespace qb::qttest
