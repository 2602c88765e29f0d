// The buttons of the preferences, the favourites and the activity log reach the node.

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "eventloop.h"
#include "ui/connectwindow.h"
#include "uinode.h"

namespace qb::qttest {
namespace {

void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    static_cast<QPushButton*>(w)->click();
}

TEST(RecordButtons, StartStopAndSaveLog) {
    UiNode ui;
    ui.node.Form_Load();
    auto* list = ui.find<QListWidget>("lstLogging");
    click(ui.find("Command6"));
    EXPECT_EQ(ui.find<QLabel>("StatusBar1_4")->text(), QStringLiteral("Log: On"));
    EXPECT_TRUE(ui.find("cmdSaveLog")->isEnabled());
    click(ui.find("Command5"));
    EXPECT_EQ(ui.find<QLabel>("StatusBar1_4")->text(), QStringLiteral("Log: Off"));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("** Logging started: 12/21/26 3:45:12 PM"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("** Logging stopped: 12/21/26 3:45:12 PM"));
    // These window tests have a folder where nothing can be written: the list stays.
    click(ui.find("cmdSaveLog"));
    EXPECT_EQ(list->count(), 2);
}

TEST(RecordButtons, SavingPreferencesWhereNothingCanBeWrittenSaysSo) {
    UiNode ui;
    ui.node.Form_Load();
    click(ui.find("cmdSave"));
    ASSERT_TRUE(spinUntil([&] { return ui.view.currentBox() != nullptr; }));
    EXPECT_TRUE(ui.view.currentBox()->text().startsWith(
        QStringLiteral("Quinbarrow could not save the preferences in ")));
}

TEST(RecordButtons, LoadPreferencesRunsTheLoad) {
    UiNode ui;
    ui.node.Form_Load();
    ui.form().ChkIPs = 1;
    // No file can be read here: the load fails and leaves the settings as they stand.
    click(ui.find("cmdLoadPreferences"));
    EXPECT_EQ(ui.form().ChkIPs.get(), 1);
}

TEST(RecordButtons, AddFavoritesAsksWhoToAdd) {
    UiNode ui;
    ui.node.Form_Load();
    auto& st = ui.node.state();
    // A slot whose peer has not introduced itself, and no selection in the tree.
    st.slotCount = 1;
    st.lstNodes = {"", "", "1", ""};
    click(ui.find("cmdAddFavorites"));
    ASSERT_TRUE(spinUntil([&] { return ui.view.currentBox() != nullptr; }));
    EXPECT_EQ(ui.view.currentBox()->text(),
              QStringLiteral("You must first select who you want to add."));
}

TEST(RecordButtons, FavoritesAreClickedAndRemovedInTheConnectWindow) {
    UiNode ui;
    ui.node.Form_Load();
    auto& c = ui.node.frmConnect();
    for (const auto& [name, ip] : {std::pair{"Ann", "10.0.0.2"}, std::pair{"Bob", "10.0.0.3"}}) {
        c.lstFavName.add(name);
        c.lstFavIP.add(ip);
        c.lstConnections.add(std::string(name) + "\t" + ip);
    }
    ui.window.Toolbar1_ButtonClick("connect");
    ui::ConnectWindow& w = ui.window.connectWindow();
    auto* list = w.findChild<QListWidget*>(QStringLiteral("lstConnections"));
    emit list->itemClicked(list->item(1));
    EXPECT_EQ(c.txtConnection.get(), "10.0.0.3");

    list->setCurrentRow(0);
    click(w.findChild<QPushButton*>(QStringLiteral("CmdRemove")));
    EXPECT_EQ(c.lstFavName.items(), std::vector<std::string>{"Bob"});
    EXPECT_EQ(c.lstFavIP.items(), std::vector<std::string>{"10.0.0.3"});
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Bob\t10.0.0.3"));
    // What the list does on its own as rows go puts nothing into the connect box.
    c.txtConnection = "";
    c.lstConnections.remove(0);
    EXPECT_EQ(c.txtConnection.get(), "");
}

}  // namespace
}  // namespace qb::qttest
