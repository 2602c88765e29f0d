// The Connect and Search window, the welcome editor and the About window.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "discovery/nearbyform.h"
#include "eventloop.h"
#include "ui/aboutwindow.h"
#include "ui/connectwindow.h"
#include "ui/welcomewindow.h"
#include "uinode.h"

namespace qb::qttest {
namespace {

// Gives a null string for anything but a push button or label. Qt counts a null QString equal to
// an empty one, so edits and lists match the "" in the table below.
QString captionOf(const QWidget* w) {
    if (auto* b = qobject_cast<const QPushButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    return {};
}

TEST(ConnectWindow, ControlsCaptionsAndLook) {
    UiNode ui;
    ui::ConnectWindow& w = ui.window.connectWindow();
    EXPECT_EQ(w.objectName(), QStringLiteral("frmConnect"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Connect and Search"));
    EXPECT_EQ(w.size(), ui::ConnectWindow::openSize);
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(185, 183, 204));
    EXPECT_EQ(w.palette().color(QPalette::Button), QColor(185, 183, 204));
    const std::pair<const char*, const char*> controls[] = {
        {"Label3", "Enter new IP address to connect to "},
        {"txtConnection", ""},
        {"cmdConnectTo", "Connect"},
        {"Label1", "Name and IP of Favorite connections"},
        {"lstConnections", ""},
        {"CmdRemove", "Remove Selected"},
        {"Label2", "Do a Search for:"},
        {"txtSearch", ""},
        {"cmdSearch", "Search..."},
        {"Label4", "Matches found, Location name, and IP"},
        {"lstSearch", ""},
        {"Command1", "Connect to  file sorce"},
        {"cmdDownloadResult", "Download Result"},
        {"lblNearby", "Nodes nearby: name, address and port"},
        {"lstNearby", ""},
        {"lblNearbyHint", ""},
        {"cmdNearbyConnect", "Connect to Nearby"},
        {"cmdClose", "Close"},
    };
    for (const auto& [name, caption] : controls) {
        SCOPED_TRACE(name);
        QWidget* c = w.findChild<QWidget*>(QString::fromUtf8(name));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(captionOf(c), QString::fromUtf8(caption));
    }
    EXPECT_TRUE(w.findChild<QPushButton*>(QStringLiteral("cmdClose"))->font().bold());
    EXPECT_FALSE(w.findChild<QPushButton*>(QStringLiteral("cmdConnectTo"))->font().bold());
}

// The settings of the nodes nearby follow their controls: the box at once, the interfaces
// only when the edit is done (each change opens the socket anew).
TEST(ConnectWindow, TheNearbySettingsFollowTheirControls) {
    UiNode ui;
    ui::ConnectWindow& w = ui.window.connectWindow();
    auto& nearby = ui.node.frmNearby();
    auto* chk = w.findChild<QCheckBox*>(QStringLiteral("chkDiscovery"));
    auto* box = w.findChild<QLineEdit*>(QStringLiteral("txtDiscoveryInterfaces"));
    ASSERT_TRUE(chk && box);
    EXPECT_EQ(chk->text(), QStringLiteral("Find nodes nearby"));
    EXPECT_TRUE(chk->isChecked());
    chk->click();
    EXPECT_EQ(nearby.chkDiscovery.get(), 0);
    box->setText(QStringLiteral(" eth0, wlan0 "));
    EXPECT_EQ(nearby.txtDiscoveryInterfaces.get(), "");
    emit box->editingFinished();
    EXPECT_EQ(nearby.txtDiscoveryInterfaces.get(), "eth0, wlan0");
    nearby.txtDiscoveryInterfaces = "eth1";
    EXPECT_EQ(box->text(), QStringLiteral("eth1"));
    nearby.lblNearbyHint = "firewall";
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("lblNearbyHint"))->text(),
              QStringLiteral("firewall"));
}

TEST(ConnectWindow, CloseBoxOnlyHidesAndTheListsSurviveReopening) {
    UiNode ui;
    ui.window.show();
    ui::ConnectWindow& w = ui.window.connectWindow();
    // The rows are added to the node's form before the window is first opened, while the counts
    // further down are read from the widgets, so the test also covers the way from form to widget.
    ui.node.frmConnect().lstConnections.add("Ann\t10.0.0.2");
    ui.node.frmConnect().lstSearch.add("song.wav\tAnn\t10.0.0.2");
    ui.find<QAction>("connect")->trigger();
    ASSERT_TRUE(w.isVisible());

    // close() returns false when the widget refuses the close event. The window must still vanish,
    // the form's visible flag must follow, and the main window must stay open.
    EXPECT_FALSE(w.close());
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(ui.node.frmConnect().visible.get());
    EXPECT_TRUE(ui.window.isVisible());

    // Reopened by the other action on purpose: "connect" and "search" bring up the same window,
    // with one row still in each list.
    ui.find<QAction>("search")->trigger();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.findChild<QListWidget*>(QStringLiteral("lstConnections"))->count(), 1);
    EXPECT_EQ(w.findChild<QListWidget*>(QStringLiteral("lstSearch"))->count(), 1);

    w.findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
    EXPECT_FALSE(w.isVisible());
}

// A typed address takes one slot and an empty one takes none, yet the window hides in both cases
// and keeps the text of its box.
TEST(ConnectWindow, EnterInTheConnectBoxConnectsAndHidesLikeConnect) {
    struct Case {
        const char* address;
        int slotsAfter;
    };
    for (const Case c : {Case{"10.0.0.7", 1}, Case{"", 0}}) {
        SCOPED_TRACE(c.address);
        UiNode ui;
        ui.node.Form_Load();
        ui.find<QAction>("connect")->trigger();
        ui::ConnectWindow& w = ui.window.connectWindow();
        auto* box = w.findChild<QLineEdit*>(QStringLiteral("txtConnection"));
        box->setText(QString::fromUtf8(c.address));
        // Emitting the signal needs neither keyboard focus nor a key event. No event loop runs
        // before the checks, so the slot must be taken and the window hidden while the signal is
        // handled.
        emit box->returnPressed();
        EXPECT_EQ(ui.node.state().slotCount, c.slotsAfter);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(box->text(), QString::fromUtf8(c.address));  // kept for the next showing
    }
}

// lstSearch shows the results and lstSearchIP holds their addresses, row for row. A click in the
// first must move the selection in the second, from which the address to connect to comes.
TEST(ConnectWindow, ConnectToFileSourceUsesTheClickedResultsAddress) {
    UiNode ui;
    ui.node.Form_Load();
    auto& f = ui.node.frmConnect();
    f.lstSearch.add("a.txt\tAnn\t10.0.0.2");
    f.lstSearchIP.add("10.0.0.2");
    f.lstSearch.add("b.txt\tBob\t10.0.0.3");
    f.lstSearchIP.add("10.0.0.3");
    f.lstSearchIP.select(1);
    ui.find<QAction>("search")->trigger();
    ui::ConnectWindow& w = ui.window.connectWindow();
    w.findChild<QListWidget*>(QStringLiteral("lstSearch"))->setCurrentRow(0);
    EXPECT_EQ(f.lstSearchIP.selected(), 0);
    w.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    // The chosen address also ends up in the connect box's text, and the window hides just as
    // after a typed address.
    EXPECT_EQ(f.txtConnection.get(), "10.0.0.2");
    EXPECT_EQ(ui.node.state().slotCount, 1);
    EXPECT_FALSE(w.isVisible());
}

// Walks one editor through two openings: the first ends in Cancel, the second in Done. The box
// pointer is fetched once and used for both, so the window has to live on between them.
TEST(WelcomeWindow, CancelKeepsTheMessageAndTheEditorKeepsTheCancelledText) {
    UiNode ui;
    ui.node.state().welcomeMessage = "Hi\r\nthere";
    ui.find<QAction>("welcome")->trigger();
    ui::WelcomeWindow& w = ui.window.welcomeWindow();
    EXPECT_EQ(w.objectName(), QStringLiteral("frmWelcome"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("New Welcome message"));
    ASSERT_TRUE(w.isVisible());
    auto* box = w.findChild<QPlainTextEdit*>(QStringLiteral("txtWelcome"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->toolTip(),
              QStringLiteral("Enter Welcome message in here for visitors to read on connect."));
    // The node stores line breaks as "\r\n", while the editor gives them back as "\n"; Done must
    // turn them round again, as the last check shows.
    EXPECT_EQ(box->toPlainText(), QStringLiteral("Hi\nthere"));
    EXPECT_NE(w.findChild<QLabel*>(QStringLiteral("Label1")), nullptr);
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
              QStringLiteral("Enter a welcome message for anyone who visits your node:"));

    box->setPlainText(QStringLiteral("Edited"));
    auto* cancel = w.findChild<QPushButton*>(QStringLiteral("Command1"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    EXPECT_FALSE(w.isVisible());
    // Cancel leaves the stored message alone, but the edit itself is not undone in the box.
    EXPECT_EQ(ui.node.state().welcomeMessage, "Hi\r\nthere");

    ui.find<QAction>("welcome")->trigger();
    // The second opening shows the cancelled text and not the stored "Hi", so the box is not
    // filled again from the node's message here.
    EXPECT_EQ(box->toPlainText(), QStringLiteral("Edited"));
    box->setPlainText(QStringLiteral("New\nmessage"));
    auto* done = w.findChild<QPushButton*>(QStringLiteral("Command2"));
    EXPECT_EQ(done->text(), QStringLiteral("Done"));
    done->click();
    EXPECT_FALSE(w.isVisible());
    // "New\nmessage" from the editor arrives as "New\r\nmessage".
    EXPECT_EQ(ui.node.state().welcomeMessage, "New\r\nmessage");
}

TEST(AboutWindow, TextsColoursAndOkUnloads) {
    UiNode ui;
    ui.find<QAction>("mnuAbout")->trigger();
    ui::AboutWindow* about = ui.window.aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->objectName(), QStringLiteral("frmAbout"));
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About form"));
    EXPECT_EQ(about->palette().color(QPalette::Window), QColor(0, 0, 128));
    QStringList texts;
    for (QLabel* l : about->findChildren<QLabel*>()) texts << l->text();
    for (const char* t :
         {"Quinbarrow ver. 1.1b",
          "This version will now:", "* Search successfully for files over the internet.",
          "* Run from folders and root directories.", "* Save favorites list correctly.",
          "This version will work with previous versions, but previous versions will have "
          "problems with the internet.  Please tell others to update."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
    // A node built without a key store has no key: the window says the lane stays clear.
    const auto* identity = about->findChild<QLabel*>(QStringLiteral("lblIdentity"));
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->text().toStdString(), ui.node.aboutIdentity());
    EXPECT_TRUE(identity->text().contains(QStringLiteral("stays unencrypted")));

    about->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    EXPECT_TRUE(spinUntil([&] { return ui.window.aboutWindow() == nullptr; }));
}

}  // namespace
}  // namespace qb::qttest
