// The main window's controls, their captions and tooltips, the toolbar and menus, the state
// after start-up, the fixed size and the pop-up menu.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include "eventloop.h"
#include "ui/connectwindow.h"
#include "ui/welcomewindow.h"
#include "uinode.h"

namespace qb::qttest {
namespace {

// The two casts cover buttons of any kind (push, radio, check) and labels. Any other widget gives
// a null QString, which compares equal to the "" in the table, so txtName passes with an empty
// caption although it holds the text "Newbie".
QString captionOf(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    return {};
}

// One expected row of the table below. The name is the object name that ui.find looks up, so
// renaming a widget breaks its row even when nothing on screen changes.
struct Control {
    const char* name;
    // Counts the tabs from 0 in the order PagesLabelsAndFramesInPlace checks, so 1 is "Download"
    // and 3 is "Settings/Log".
    int page;  // -1: not on a page
    // Null and "" differ here: null skips the check, while "" demands that captionOf finds no
    // text. The date panel, StatusBar1_3, uses null because its text changes with the day.
    const char* caption;
    const char* tooltip;
};

// These are the values before Form_Load runs. StatusBar1_4, for one, reads "Log:" here and "Log:
// Off" once start-up is done, so a test that calls Form_Load can't compare against this table.
const Control mainControls[] = {
    {"txtOutput", 0, "", ""},
    {"txtSend", 0, "", ""},
    {"cmdSend", 0, "Send", "Press to send the message you typ in above. Or just hit return."},
    {"tvwConnects", 0, "", "These are your connections."},
    {"cmdDrop", 0, "Drop Selected", "This will drop connection to who's selected."},
    {"cmdAddFavorites", 0, "&Add  Selected to Favorites",
     "You can add selected connection above to you favorites list."},
    {"MMControl1", 0, "", "Press the circle to record 3 seconds of sound.  Play to hear it."},
    {"cmdSendSound", 0, "Send .wav Recording to Selected", ""},
    {"Dir1", 1, "", ""},
    {"File1", 1, "", ""},
    {"Command1", 1, "Show Hosts Files", "Look into connections file sharing directory."},
    {"lblFilesFrom", 1, "", ""},
    {"lstFiles", 1, "", ""},
    {"cmdRequestFile", 1, "Request Selected File",
     "Select file above, and press this button to download."},
    {"Dir2", 2, "", ""},
    {"File3", 2, "", ""},
    {"optShare_0", 2, "Share files", ""},
    {"optShare_1", 2, "No file sharing", ""},
    {"ChkUpload", 2, "Permit uploads to this directory?", ""},
    {"cmdUpload", 2, "Upload Selected",
     "If connection allows uploading, you can send them a file."},
    {"txtName", 3, "", ""},
    {"txtLocalIP", 3, "", ""},
    {"ChkTransfers", 3, "Log Transfers", ""},
    {"ChkIPs", 3, "Log Name/IP", ""},
    {"ChkTime", 3, "Log Time", ""},
    {"lstLogging", 3, "", ""},
    {"Command6", 3, "Start Logging", ""},
    {"Command5", 3, "Stop Logging", ""},
    // A doubled ampersand shows one "&" instead of marking a mnemonic.
    {"cmdSaveLog", 3, "Save && Clear Log", ""},
    {"cmdLoadPreferences", 3, "Load Preferences", ""},
    {"cmdSave", 3, "Save Current Preferences", ""},
    {"StatusBar1_1", -1, "Quinbarrow", "That's me!"},
    {"StatusBar1_2", -1, "Connections open: 0", "Number of current connections open."},
    {"StatusBar1_3", -1, nullptr, "Todays date."},
    {"StatusBar1_4", -1, "Log:", "Logging Enabled/Disabled."},
};

// The rows share one window, which works because the loop only reads. A name that isn't found ends
// the whole test, since the widget is used right after; a wrong page, caption or tooltip is
// reported and the loop goes on to the next row.
TEST(MainWindow, EveryControlByNameOnItsPageWithCaptionAndTooltip) {
    UiNode ui;
    for (const Control& c : mainControls) {
        SCOPED_TRACE(c.name);
        QWidget* w = ui.find(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(ui.pageOf(w), c.page);
        if (c.caption) {
            EXPECT_EQ(captionOf(w), QString::fromUtf8(c.caption));
        }
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.tooltip));
    }
}

TEST(MainWindow, PagesLabelsAndFramesInPlace) {
    UiNode ui;
    const char* pages[] = {"Connections/Chat", "Download", "Share/Upload", "Settings/Log"};
    // Asserted rather than expected, because the loops below call through tabs()->widget(page) for
    // pages up to 3, and that pointer is null for a page that doesn't exist.
    ASSERT_EQ(ui.tabs()->count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ui.tabs()->tabText(i), QString::fromUtf8(pages[i]));

    struct Caption {
        int page;
        const char* text;
    };
    const Caption labels[] = {
        {0, "Chat window"},
        {0, "Enter your text here:"},
        {0, "Currently connected to"},
        {0, "Use your mic input on sound card to send 3 second wav file."},
        {3, "Your Name"},
        {3, "Local IP"},
    };
    for (const Caption& c : labels) {
        SCOPED_TRACE(c.text);
        // findChildren searches the page to any depth, so a label may move into another frame or
        // layout on the same page. It has to match by its exact text, and one match is enough: a
        // second label with the same text goes unnoticed.
        const auto found = ui.tabs()->widget(c.page)->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                                [&](QLabel* l) { return l->text() == QString::fromUtf8(c.text); }));
    }
    const Caption frames[] = {
        {1, "Folder to Download Files into"},
        {1, "Host download folder"},
        {2, "Folder to share Files from"},
        {2, "File Sharing"},
        {2, "File Uploading"},
        {3, "Logging"},
        {3, "Logging options"},
        {3, "Preferences"},
    };
    for (const Caption& c : frames) {
        SCOPED_TRACE(c.text);
        const auto found = ui.tabs()->widget(c.page)->findChildren<QGroupBox*>();
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](QGroupBox* g) {
            return g->title() == QString::fromUtf8(c.text);
        }));
    }
}

// The action's object name is its key. Other tests trigger these same actions through
// ui.find<QAction>("connect") and the like, so the names matter beyond this check.
TEST(MainWindow, ToolbarButtonsInOrderWithKeysAndPictures) {
    UiNode ui;
    auto* bar = ui.find<QToolBar>("Toolbar1");
    ASSERT_NE(bar, nullptr);
    // The specified five, then the transfers list of our own.
    const char* keys[] = {"connect", "search", "share", "noShare", "welcome", "transfers"};
    const char* captions[] = {"Connect", "Search", "Share", "No Share", "Welcome", "Transfers"};
    const auto actions = bar->actions();
    // The exact count guards the indexing of both arrays below. A separator is an action of the
    // bar too, so adding one would make this 7 and shift the positions after it.
    ASSERT_EQ(actions.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(actions[i]->objectName(), QString::fromUtf8(keys[i]));
        EXPECT_EQ(actions[i]->text(), QString::fromUtf8(captions[i]));
        EXPECT_FALSE(actions[i]->icon().isNull()) << keys[i];
    }
}

TEST(MainWindow, MenusAndTheJoinPopupThatIsNotInTheMenuBar) {
    UiNode ui;
    struct Menu {
        const char* name;
        const char* title;
        std::vector<std::pair<const char*, const char*>> entries;
    };
    const Menu menus[] = {
        {"mnuFile",
         "&File",
         {{"mnuPort", "Port"}, {"mnuTransfers", "&Transfers"}, {"mnuExit", "&Exit"}}},
        {"mnuSearch", "&Search", {{"mnuSearchNodes", "Search for file through your connections."}}},
        {"mnuHelp", "&Help", {{"mnuAbout", "About Quinbarrow"}}},
    };
    // Only menus attached to the bar are listed here, in bar order, which is why position i can be
    // compared with menus[i].
    const auto inBar = ui.window.menuBar()->actions();
    ASSERT_EQ(inBar.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(menus[i].name);
        QMenu* m = inBar[i]->menu();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->objectName(), QString::fromUtf8(menus[i].name));
        EXPECT_EQ(m->title(), QString::fromUtf8(menus[i].title));
        const auto entries = m->actions();
        // Asserted before the entries are indexed. The casts are there because Qt's lists count in
        // signed qsizetype and std::vector in unsigned size_t.
        ASSERT_EQ(entries.size(), static_cast<qsizetype>(menus[i].entries.size()));
        for (std::size_t k = 0; k < menus[i].entries.size(); ++k) {
            EXPECT_EQ(entries[static_cast<qsizetype>(k)]->objectName(),
                      QString::fromUtf8(menus[i].entries[k].first));
            EXPECT_EQ(entries[static_cast<qsizetype>(k)]->text(),
                      QString::fromUtf8(menus[i].entries[k].second));
        }
    }
    QMenu* join = ui.find<QMenu>("mnuNodes");
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->title(), QStringLiteral("Join"));
    ASSERT_EQ(join->actions().size(), 1);
    EXPECT_EQ(join->actions()[0]->objectName(), QStringLiteral("JoinNode"));
    EXPECT_EQ(join->actions()[0]->text(), QStringLiteral("Join to this node"));
    // Compares the menu pointers, not the titles, so the pop-up would be caught in the bar under
    // any caption.
    for (QAction* a : inBar) EXPECT_NE(a->menu(), join);
}

// Reads the same window twice, before and after Form_Load. cmdSend shows the difference: it is
// enabled as designed and disabled after start-up, so the order of the two blocks matters.
TEST(MainWindow, StateAtDesignAndAfterStartUp) {
    UiNode ui;
    EXPECT_EQ(ui.window.windowTitle(), QStringLiteral("Quinbarrow ver. 1.1b"));
    EXPECT_EQ(ui.window.objectName(), QStringLiteral("frmMain"));
    EXPECT_EQ(ui.window.palette().color(QPalette::Window), QColor(192, 192, 192));
    EXPECT_FALSE(ui.find("cmdDrop")->isEnabled());
    EXPECT_TRUE(ui.find("cmdSend")->isEnabled());
    EXPECT_TRUE(ui.find<QRadioButton>("optShare_0")->isChecked());
    EXPECT_FALSE(ui.find<QRadioButton>("optShare_1")->isChecked());
    EXPECT_EQ(ui.find<QLineEdit>("txtName")->text(), QStringLiteral("Newbie"));

    ui.node.Form_Load();
    EXPECT_FALSE(ui.find("cmdSend")->isEnabled());
    EXPECT_FALSE(ui.find("cmdDrop")->isEnabled());
    EXPECT_FALSE(ui.find("cmdSaveLog")->isEnabled());
    EXPECT_TRUE(ui.find("txtName")->isEnabled());
    EXPECT_TRUE(ui.find("txtSend")->isEnabled());
    EXPECT_TRUE(ui.find("cmdSendSound")->isEnabled());
    EXPECT_EQ(ui.find<QLineEdit>("txtLocalIP")->text(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(ui.find<QLabel>("StatusBar1_2")->text(), QStringLiteral("Connections open: 0"));
    EXPECT_EQ(ui.find<QLabel>("StatusBar1_4")->text(), QStringLiteral("Log: Off"));
    EXPECT_EQ(ui.tabs()->currentIndex(), 0);
    EXPECT_FALSE(ui.window.connectWindow().isVisible());
}

TEST(MainWindow, ResizingSnapsBackButMinimisingAndMaximisingStillWork) {
    UiNode ui;
    ui.window.show();
    // Measures with the window frame included, as outerSize does. resize() sets the size without
    // the frame, so the two numbers can't be compared directly.
    auto outer = [&] { return ui.window.frameGeometry().size(); };
    ASSERT_TRUE(spinUntil([&] { return outer() == ui::MainWindow::outerSize; }));

    ui.window.resize(640, 520);
    EXPECT_TRUE(spinUntil([&] { return outer() == ui::MainWindow::outerSize; }));

    ui.window.showMaximized();
    ASSERT_TRUE(spinUntil([&] { return ui.window.isMaximized(); }));
    // Gives a late snap-back time to happen. Checked at once, the size could still be the
    // maximised one while a correction was waiting in the event queue.
    spinFor(50);
    EXPECT_NE(outer(), ui::MainWindow::outerSize);

    ui.window.showNormal();
    // Waits for both conditions together, because the window state can change before the geometry
    // has followed.
    EXPECT_TRUE(spinUntil(
        [&] { return !ui.window.isMaximized() && outer() == ui::MainWindow::outerSize; }));

    ui.window.showMinimized();
    ASSERT_TRUE(spinUntil([&] { return ui.window.isMinimized(); }));
    spinFor(50);
    EXPECT_TRUE(ui.window.isMinimized());
    ui.window.showNormal();
    EXPECT_TRUE(spinUntil(
        [&] { return !ui.window.isMinimized() && outer() == ui::MainWindow::outerSize; }));
}

// Goes to "No Share" first because the window starts on "Share files"; triggering "share" first
// would pass even if the action did nothing. The option's value is the number at the end of the
// radio button's name: 1 for optShare_1, 0 for optShare_0.
TEST(MainWindow, ShareButtonsMoveTheShareOption) {
    UiNode ui;
    auto* noShare = ui.find<QRadioButton>("optShare_1");
    auto* share = ui.find<QRadioButton>("optShare_0");
    ui.find<QAction>("noShare")->trigger();
    EXPECT_TRUE(noShare->isChecked());
    EXPECT_FALSE(share->isChecked());
    EXPECT_EQ(ui.form().optShare.get(), 1);
    ui.find<QAction>("share")->trigger();
    EXPECT_TRUE(share->isChecked());
    EXPECT_EQ(ui.form().optShare.get(), 0);
}

TEST(MainWindow, ConnectAndSearchOpenTheConnectWindowWithTheFocusInTheirBox) {
    struct Case {
        const char* action;
        const char* box;
    };
    for (const Case c : {Case{"connect", "txtConnection"}, Case{"search", "txtSearch"},
                         Case{"mnuSearchNodes", "txtSearch"}}) {
        SCOPED_TRACE(c.action);
        // A new window for each case, so the connect window starts hidden and no focus is left
        // over from the case before.
        UiNode ui;
        ui.window.show();
        ui.find<QAction>(c.action)->trigger();
        ui::ConnectWindow& w = ui.window.connectWindow();
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(ui.node.frmConnect().visible.get());
        // focusWidget() is the child that holds the focus within its own window, so this works
        // even if the connect window isn't the active one.
        ASSERT_NE(w.focusWidget(), nullptr);
        EXPECT_EQ(w.focusWidget()->objectName(), QString::fromUtf8(c.box));
    }
}

// Sends the event straight to the widget, and its handlers have run by the time this returns, so
// callers can check the result on the next line. The buttons state follows Qt's convention: a
// press includes the button that went down, a release no longer does.
void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint at) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button,
                  type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(MainWindow, RightButtonReleaseOverTreeOrToolbarPopsUpJoinWithoutMovingTheSelection) {
    UiNode ui;
    ui.window.show();
    auto& tree = ui.form().tvwConnects;
    tree.add("", "Ann1.1.1.1", "Ann", "fileClosed", "fileOpen");
    tree.add("", "Bob2.2.2.2", "Bob", "fileClosed", "fileOpen");
    tree.select("Ann1.1.1.1");
    auto* widget = ui.find<QTreeWidget>("tvwConnects");
    QMenu* join = ui.window.nodesMenu();
    // The item rectangle is in viewport coordinates, which is why the events below go to
    // widget->viewport() and not to the tree itself.
    const QPoint overBob = widget->visualItemRect(widget->topLevelItem(1)).center();

    mouse(widget->viewport(), QEvent::MouseButtonPress, Qt::RightButton, overBob);
    EXPECT_EQ(tree.selectedKey(), "Ann1.1.1.1");
    EXPECT_FALSE(join->isVisible());
    mouse(widget->viewport(), QEvent::MouseButtonRelease, Qt::RightButton, overBob);
    EXPECT_TRUE(join->isVisible());
    EXPECT_EQ(tree.selectedKey(), "Ann1.1.1.1");
    // Hidden again so that the next check doesn't see the menu still open from this one.
    join->hide();

    // Only the right button opens it.
    mouse(widget->viewport(), QEvent::MouseButtonPress, Qt::LeftButton, overBob);
    // Also proves the point used above: the same spot does select Bob with the left button, so the
    // right button left Ann selected by choice and not because it missed the row.
    mouse(widget->viewport(), QEvent::MouseButtonRelease, Qt::LeftButton, overBob);
    EXPECT_FALSE(join->isVisible());
    EXPECT_EQ(tree.selectedKey(), "Bob2.2.2.2");

    auto* bar = ui.find<QToolBar>("Toolbar1");
    // The event goes to the button that the bar made for the action, as a real click would. The
    // connect window must stay hidden, since a right release isn't a press of the button.
    QWidget* connectButton = bar->widgetForAction(ui.find<QAction>("connect"));
    mouse(connectButton, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(3, 3));
    EXPECT_TRUE(join->isVisible());
    EXPECT_FALSE(ui.window.connectWindow().isVisible());
    join->hide();
}

TEST(MainWindow, TheRecordersButtonsGoToTheRecorderAndFollowItsMode) {
    using platform::RecorderButton;
    UiNode ui;
    const char* names[] = {"MMControl1_Prev", "MMControl1_Play", "MMControl1_Stop",
                           "MMControl1_Record"};
    auto enabledButtons = [&] {
        std::string on;
        // Skips the 11 characters of "MMControl1_", so "MMControl1_Play" adds "Play ". Each name
        // brings its own trailing blank, hence the one at the end of the expected text.
        for (const char* n : names)
            if (ui.find<QAbstractButton>(n)->isEnabled()) on += std::string(n + 11) + " ";
        return on;
    };
    // Closed until start-up opens it on the clip file.
    EXPECT_EQ(enabledButtons(), "");
    ui.node.Form_Load();
    EXPECT_EQ(enabledButtons(), "Prev Play Record ");

    ui.window.show();
    ui.find<QAbstractButton>("MMControl1_Record")->click();
    // Clicked before the first message is answered, so two messages are due. The loop below
    // expects them one at a time and in the order of the clicks; the send button itself adds no
    // press to the recorder's list.
    ui.find<QAbstractButton>("cmdSendSound")->click();
    EXPECT_EQ(ui.services.recorder.presses, std::vector<RecorderButton>{RecorderButton::Record});
    // This machine has no sound input; and nobody is selected to send to.
    for (const char* text :
         {"There is no sound input on this computer, so nothing can be recorded. Connect a "
          "microphone and press the circle again.",
          "You must first select who you want to send sound to from Connections/Chat window."}) {
        ASSERT_TRUE(spinUntil([&] { return ui.view.currentBox() != nullptr; }, 2000));
        QMessageBox* box = ui.view.currentBox();
        EXPECT_EQ(box->text(), QString::fromUtf8(text));
        box->button(QMessageBox::Ok)->click();
        // Waits for the answered box to go, or the next round could read it again in place of the
        // second message.
        spinUntil([&] { return ui.view.currentBox() != box; }, 2000);
    }
    EXPECT_EQ(ui.services.recorder.commands.back(), "Open");
    EXPECT_TRUE(ui.find("cmdSendSound")->isEnabled());
}

TEST(MainWindow, ExitClosesTheListenerAndEveryWindow) {
    UiNode ui;
    ui.node.Form_Load();
    ui.window.show();
    ui.find<QAction>("connect")->trigger();
    ui.find<QAction>("welcome")->trigger();
    ui.window.mnuAbout_Click();
    // Asserted first, because finding the slot closed after the exit means something only if it
    // was listening before.
    ASSERT_EQ(ui.node.state().slotState(0), platform::kStateListening);

    ui.find<QAction>("mnuExit")->trigger();
    EXPECT_EQ(ui.node.state().slotState(0), platform::kStateClosed);
    EXPECT_FALSE(ui.window.isVisible());
    EXPECT_FALSE(ui.window.connectWindow().isVisible());
    EXPECT_FALSE(ui.window.welcomeWindow().isVisible());
    // The about window is gone once its pointer is null, unlike the other two, which are still
    // there to be asked whether they are visible. That can take some turns of the event loop. The
    // result is dropped because the next line checks it.
    spinUntil([&] { return ui.window.aboutWindow() == nullptr; }, 500);
    EXPECT_EQ(ui.window.aboutWindow(), nullptr);
}

TEST(MainWindow, TheCloseBoxUnloadsTheOtherWindowsAndEndsTheProgram) {
    UiNode ui;
    ui.node.Form_Load();
    ui.window.show();
    ui.find<QAction>("connect")->trigger();
    ui.find<QAction>("welcome")->trigger();
    ui.window.mnuAbout_Click();
    // While this parentless window is visible, Qt doesn't quit by itself on the last window
    // closing. exec() can therefore return in time only if closing the main window ends the
    // program.
    QWidget dialog;  // a window of another kind, say a folder chooser's, still up
    dialog.show();

    // Queued so that it runs inside exec(). A quit asked for before the loop has started would
    // have no effect.
    QTimer::singleShot(0, &ui.window, [&] { ui.window.close(); });
    bool timedOut = false;
    // Turns a program that doesn't end into a failure after 2 seconds instead of a test run that
    // hangs.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    guard.start(2000);
    QApplication::exec();
    EXPECT_FALSE(timedOut) << "the program went on";
    EXPECT_FALSE(ui.window.isVisible());
    EXPECT_FALSE(ui.window.connectWindow().isVisible());
    EXPECT_FALSE(ui.window.welcomeWindow().isVisible());
    EXPECT_EQ(ui.window.aboutWindow(), nullptr);
}

TEST(MainWindow, AltLettersOpenTheMenusPressAddToFavoritesAndExit) {
    UiNode ui;
    ui.node.Form_Load();
    ui.window.show();
    ui.window.activateWindow();
    // The Alt letters are shortcuts of the window, and Qt matches those only while the window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ui.window));

    auto* add = ui.find<QAbstractButton>("cmdAddFavorites");
    QSignalSpy clicked(add, &QAbstractButton::clicked);
    QTest::keyClick(&ui.window, Qt::Key_A, Qt::AltModifier);
    // The button shows itself pressed for a moment before it clicks.
    EXPECT_TRUE(spinUntil([&] { return clicked.count() == 1; }, 1000));

    struct Case {
        Qt::Key key;
        const char* menu;
    };
    // File comes last because it is left open for the "&Exit" step; the other two are closed with
    // Escape so that the next Alt letter goes to the main window again.
    for (const Case c :
         {Case{Qt::Key_S, "mnuSearch"}, Case{Qt::Key_H, "mnuHelp"}, Case{Qt::Key_F, "mnuFile"}}) {
        SCOPED_TRACE(c.menu);
        auto* menu = ui.find<QMenu>(c.menu);
        QTest::keyClick(&ui.window, c.key, Qt::AltModifier);
        EXPECT_TRUE(spinUntil([&] { return menu->isVisible(); }, 1000));
        if (c.key != Qt::Key_F) QTest::keyClick(menu, Qt::Key_Escape);
    }
    // "&Exit" by its letter in the open File menu.
    QTest::keyClick(ui.find<QMenu>("mnuFile"), Qt::Key_E);
    EXPECT_TRUE(spinUntil([&] { return !ui.window.isVisible(); }, 1000));
    // The letter must do the same as the menu entry: Form_Load left slot 0 listening, and leaving
    // by the keyboard has to close it too.
    EXPECT_EQ(ui.node.state().slotState(0), platform::kStateClosed);
}

}  // namespace
}  // namespace qb::qttest
