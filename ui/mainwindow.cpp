/*
 * Builds the main window on the node's form state and opens the program's other windows from its
 * menus, toolbar and tree. Toolbar buttons and the menu entries that do the same work meet in
 * Toolbar1_ButtonClick. Resize, move and show events lead to snapBack, which holds the outer size
 * and has fitFont shrink the font until fitsIn agrees. Ending the program asks node_.mayEnd first,
 * handing it a callback that tries the same step again; closeEvent then unloads the node and the
 * windows once, guarded by unloaded_.
 */
#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>

#include "ui/aboutwindow.h"
#include "ui/binding.h"
#include "ui/chatpage.h"
#include "ui/connectwindow.h"
#include "ui/downloadpage.h"
#include "ui/peermarks.h"
#include "ui/pictures.h"
#include "ui/portdialog.h"
#include "ui/settingspage.h"
#include "ui/sharepage.h"
#include "ui/statusbar.h"
#include "ui/transferswindow.h"
#include "ui/unreadmark.h"
#include "ui/welcomewindow.h"

namespace qb::ui {

namespace {

const QColor lightGrey(192, 192, 192);
// Smaller than this a font is no longer comfortable to read; the window keeps this much even
// where it does not fit.
constexpr qreal fontPointsMin = 7.0;
constexpr qreal fontPointsStep = 0.5;

struct ToolbarButton {
    const char* caption;
    const char* key;
};
constexpr ToolbarButton toolbarButtons[] = {
    {"Connect", "connect"},  {"Search", "search"},   {"Share", "share"},
    {"No Share", "noShare"}, {"Welcome", "welcome"}, {"Transfers", "transfers"},
};

QAction* entry(QMenu* menu, const char* name, const char* caption) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromUtf8(name));
    return a;
}

}  // namespace

MainWindow::MainWindow(node::Node& node, QWidget* parent) : QMainWindow(parent), node_(node) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quinbarrow ver. 1.1b"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, lightGrey);
    pal.setColor(QPalette::Button, lightGrey);
    setPalette(pal);
    setAutoFillBackground(true);

    frmConnect_ = std::make_unique<ConnectWindow>(node_);
    // The main window comes back to the front when the Connect window reports that it was closed.
    frmConnect_->onClosed = [this] {
        show();
        raise();
        activateWindow();
    };
    frmDefaultPort_ = std::make_unique<PortDialog>(node_);
    frmWelcome_ = std::make_unique<WelcomeWindow>(node_);
    frmTransfers_ = std::make_unique<TransfersWindow>(node_);

    buildToolbar();
    buildMenus();
    buildPages();
    statusBar_ = new StatusBar(node_.frmMain(), this);
    setStatusBar(statusBar_);
    // fitsIn measures the toolbar, the tabs and the status bar through their pointers, so all
    // three must exist by now. The frame is not known yet: this first fit takes the full 498 by
    // 403, and snapBack fits again once the frame leaves less room.
    fitFont(outerSize);
    resize(outerSize);

    // close() leads to closeEvent, which may unload the windows a second time, so unloadWindows
    // has to bear being repeated.
    node_.onExit = [this] {
        unloadWindows();
        close();
        QCoreApplication::quit();
    };
}

MainWindow::~MainWindow() {
    // The handler holds this window's pointer and the node lives longer, so it is taken away
    // before anything is destroyed.
    node_.onExit = nullptr;
    // These two are made without handing them this window as parent, so they are deleted by hand;
    // a null pointer is fine here. The Known keys window is a child and goes with its parent.
    delete frmAbout_;
    delete frmPeer_;
}

void MainWindow::buildToolbar() {
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("Toolbar1"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(20, 20));
    addToolBar(Qt::TopToolBarArea, toolbar_);
    for (const ToolbarButton& b : toolbarButtons) {
        QAction* a =
            toolbar_->addAction(picture(QString::fromUtf8(b.key)), QString::fromUtf8(b.caption));
        a->setObjectName(QString::fromUtf8(b.key));
        a->setData(QString::fromUtf8(b.key));
        // A click on a button reaches the button and not the toolbar, so each button needs the
        // filter as well for the right-click menu to open there.
        if (QWidget* w = toolbar_->widgetForAction(a)) w->installEventFilter(this);
    }
    toolbar_->installEventFilter(this);
    // One handler serves all the buttons: the key stored as the action's data tells
    // Toolbar1_ButtonClick which one it was.
    connect(toolbar_, &QToolBar::actionTriggered, this,
            [this](QAction* a) { Toolbar1_ButtonClick(a->data().toString().toStdString()); });
}

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* mnuFile = bar->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    connect(entry(mnuFile, "mnuPort", "Port"), &QAction::triggered, this,
            [this] { frmDefaultPort_->mnuPort_Click(); });
    connect(entry(mnuFile, "mnuTransfers", "&Transfers"), &QAction::triggered, this,
            [this] { Toolbar1_ButtonClick("transfers"); });
    connect(entry(mnuFile, "mnuExit", "&Exit"), &QAction::triggered, this,
            [this] { mnuExit_Click(); });

    QMenu* mnuSearch = bar->addMenu(QStringLiteral("&Search"));
    mnuSearch->setObjectName(QStringLiteral("mnuSearch"));
    connect(entry(mnuSearch, "mnuSearchNodes", "Search for file through your connections."),
            &QAction::triggered, this, [this] { Toolbar1_ButtonClick("search"); });

    QMenu* mnuHelp = bar->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    connect(entry(mnuHelp, "mnuAbout", "About Quinbarrow"), &QAction::triggered, this,
            &MainWindow::mnuAbout_Click);

    // Pops up only; never in the menu bar.
    mnuNodes_ = new QMenu(QStringLiteral("Join"), this);
    mnuNodes_->setObjectName(QStringLiteral("mnuNodes"));
    connect(entry(mnuNodes_, "JoinNode", "Join to this node"), &QAction::triggered, this,
            [this] { node_.JoinNode_Click(); });
}

void MainWindow::buildPages() {
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSTab1"));
    tabs_->setDocumentMode(false);
    chatPage_ = new ChatPage(node_, tabs_);
    // The order of the addTab calls sets the page numbers, 0 for chat to 3 for settings. The
    // form's SSTab1, bringForward and the unread mark go by the same numbers, so a page moved here
    // must be moved there too.
    tabs_->addTab(chatPage_, QStringLiteral("Connections/Chat"));
    tabs_->addTab(new DownloadPage(node_, tabs_), QStringLiteral("Download"));
    tabs_->addTab(new SharePage(node_, tabs_), QStringLiteral("Share/Upload"));
    tabs_->addTab(new SettingsPage(node_, tabs_), QStringLiteral("Settings/Log"));
    bindPage(tabs_, node_.frmMain().SSTab1);
    bindUnreadMark(tabs_, core::MainForm::chatPage, node_.frmMain().unreadLines);
    setCentralWidget(tabs_);

    QTreeWidget* tree = chatPage_->tree();
    // The tree's mouse events arrive at its viewport, so the filter sits there, and eventFilter
    // compares against the viewport rather than the tree.
    tree->viewport()->installEventFilter(this);
    new PeerMarks(tree, node_);
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (!item->parent())
            openPeerWindow(item->data(0, Qt::UserRole).toByteArray().toStdString());
    });
}

// The two share keys only write 0 or 1 to the form's option; the other known keys open a window.
void MainWindow::Toolbar1_ButtonClick(const std::string& key) {
    if (key == "connect") {
        frmConnect_->showWithFocus(QStringLiteral("txtConnection"));
    } else if (key == "search") {
        frmConnect_->showWithFocus(QStringLiteral("txtSearch"));
    } else if (key == "share") {
        node_.frmMain().optShare = 0;
    } else if (key == "noShare") {
        node_.frmMain().optShare = 1;
    } else if (key == "welcome") {
        frmWelcome_->open();
    } else if (key == "transfers") {
        frmTransfers_->open();
    }
}

void MainWindow::bringForward(int page) {
    // show() alone would leave a minimised window minimised, so that state is ended first.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    node_.frmMain().SSTab1 = page;
}

void MainWindow::mnuAbout_Click() {
    // The pointer empties itself when the window is deleted, so a later click builds a new one;
    // otherwise the same window is shown again.
    if (!frmAbout_) {
        frmAbout_ = new AboutWindow(QString::fromStdString(node_.aboutIdentity()),
                                    [this] { mnuKnownKeys_Click(); });
        // fitFont hands its font only to windows that exist when it runs, so one made later takes
        // the current font here.
        frmAbout_->setFont(font());
    }
    frmAbout_->show();
    frmAbout_->raise();
    frmAbout_->activateWindow();
}

void MainWindow::mnuExit_Click() {
    // When mayEnd says no, nothing more happens now; the callback runs this method again from the
    // start.
    if (node_.mayEnd([this] { mnuExit_Click(); })) node_.mnuExit_Click();
}

// Slot 0 means the key names no peer, and an entry with a parent key is not at the top level; both
// give null and leave an open peer window alone. Otherwise the earlier window is closed before the
// pointer moves to the new one, as only one is tracked.
PeerWindow* MainWindow::openPeerWindow(const std::string& treeKey) {
    const int slot = node_.peerSlotOf(treeKey);
    const core::TreeEntry* entry = node_.frmMain().tvwConnects.find(treeKey);
    if (slot == 0 || !entry || !entry->parentKey.empty()) return nullptr;
    if (frmPeer_) frmPeer_->close();
    frmPeer_ = new PeerWindow(node_, slot, QString::fromStdString(entry->text));
    frmPeer_->setFont(font());
    frmPeer_->show();
    frmPeer_->raise();
    return frmPeer_;
}

void MainWindow::mnuKnownKeys_Click() {
    if (!frmKnownKeys_) {
        frmKnownKeys_ = new KnownKeysWindow(node_, this);
        frmKnownKeys_->setFont(font());
    }
    // The list may be out of date since the window was last shown, so it is read again at each
    // opening.
    frmKnownKeys_->refresh();
    frmKnownKeys_->show();
    frmKnownKeys_->raise();
}

void MainWindow::unloadWindows() {
    frmConnect_->unload();
    frmDefaultPort_->unload();
    frmWelcome_->unload();
    frmTransfers_->unload();
    // The windows below are made on demand and may not exist, unlike the four above, which the
    // constructor makes.
    if (frmAbout_) frmAbout_->close();
    if (frmPeer_) frmPeer_->close();
    if (frmKnownKeys_) frmKnownKeys_->close();
}

// The popup opens on the release of the right button, and that release goes no further. The press
// is swallowed only over the tree; on the toolbar and its buttons it passes on. Other events take
// the normal way.
bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    const bool press = e->type() == QEvent::MouseButtonPress;
    const bool release = e->type() == QEvent::MouseButtonRelease;
    if ((press || release) && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        const bool overTree = watched == chatPage_->tree()->viewport();
        // A right press leaves the tree's selection alone: Join acts on the selected entry.
        if (press) return overTree;
        popupNodes(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

void MainWindow::popupNodes(const QPoint& globalPos) { mnuNodes_->popup(globalPos); }

void MainWindow::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    snapBack();
}

void MainWindow::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    // The window manager's frame may only be known once the window has been placed.
    snapBack();
}

// The size is settled before centring, since centre() works from the outer size. A window that is
// hidden and shown again stays where the user put it.
void MainWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    snapBack();
    if (!centred_) centre();
}

void MainWindow::snapBack() {
    // Minimised, maximised or full screen, the size cannot be set and is left as it is.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    // The frame's share comes off the fixed outer size: with a frame 10 wide and 30 high in all,
    // the inside becomes 488 by 373. Before the window is framed the difference is zero.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize inner = outerSize - frame;
    // The window manager's frame is known only once it has framed the window.
    if (inner != fittedTo_) fitFont(inner);
    // resize() brings another resizeEvent and so another call of this method; the comparison ends
    // that round once the size is right.
    if (size() != inner) resize(inner);
}

void MainWindow::fitFont(QSize inner) {
    fittedTo_ = inner;
    // Each fit starts from the desktop's font and not from the last result, so the text can grow
    // again as well as shrink.
    QFont f = QApplication::font(this);
    qreal points = f.pointSizeF();
    // A font set in pixels reports no point size, so it is worked out: 16 pixels at 96 dots per
    // inch make 12 points.
    if (points <= 0) points = f.pixelSize() * 72.0 / logicalDpiY();
    f.setPointSizeF(points);
    setFont(f);
    // The next step is tested before it is taken, so the loop never goes below the minimum: 7.5
    // may become 7.0, and 7.0 stays. A desktop font already smaller than that is left as it is.
    while (!fitsIn(inner) && points - fontPointsStep >= fontPointsMin) {
        points -= fontPointsStep;
        f.setPointSizeF(points);
        setFont(f);
    }
    // The program's other windows look the same.
    for (QWidget* w :
         {static_cast<QWidget*>(frmConnect_.get()), static_cast<QWidget*>(frmDefaultPort_.get()),
          static_cast<QWidget*>(frmWelcome_.get()), static_cast<QWidget*>(frmTransfers_.get()),
          static_cast<QWidget*>(frmAbout_)})
        if (w) w->setFont(f);
}

bool MainWindow::fitsIn(QSize inner) const {
    // The layouts keep the sizes they worked out for the font before.
    for (QLayout* l : findChildren<QLayout*>()) l->invalidate();
    layout()->invalidate();
    // The status bar works out its height once the event loop asks it to; here it is asked now.
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(statusBar_, &relayout);
    const QSize least = minimumSizeHint();
    // The toolbar and the tab bar are measured on their own beside the window's minimum, so that
    // their full widths have to fit too.
    return least.width() <= inner.width() && least.height() <= inner.height() &&
           toolbar_->sizeHint().width() <= inner.width() &&
           tabs_->tabBar()->sizeHint().width() <= inner.width() && statusBar_->textsFit();
}

void MainWindow::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    // The desktop's font has been changed while the program runs.
    if (e->type() == QEvent::ApplicationFontChange) fitFont(fittedTo_);
}

void MainWindow::centre() {
    QScreen* s = screen();
    if (!s) return;
    // Set only once a screen is found, so without one the next show tries again.
    centred_ = true;
    const QRect avail = s->availableGeometry();
    const QSize outer = frameGeometry().size();
    // Half of the spare room goes on each side: 1920 available pixels less 498 leave 711 to the
    // left. The offset of the available area keeps the window clear of panels.
    move(avail.x() + (avail.width() - outer.width()) / 2,
         avail.y() + (avail.height() - outer.height()) / 2);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // The close box with changed preferences: the window stays until the user has answered.
    if (!unloaded_ && !node_.mayEnd([this] { close(); })) {
        e->ignore();
        return;
    }
    if (!unloaded_) {
        // Set before the unloading starts, so a close that comes in meanwhile neither asks again
        // nor unloads twice.
        unloaded_ = true;
        node_.Form_Unload();
        unloadWindows();
    }
    e->accept();
    // The program ends with its main window, even while a window of another kind is still up
    // (a folder chooser's dialog, say), which would otherwise keep it running unseen.
    QCoreApplication::quit();
}

}  // namespace qb::ui
