#pragma once
// The main window: toolbar, menus, the four pages and the status bar, all bound to the node's
// form state. It owns the other windows. Its outer size is fixed while it is in the normal
// state; minimising and maximising still work.

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <string>

#include "node/node.h"
#include "ui/aboutwindow.h"
#include "ui/knownkeyswindow.h"
#include "ui/peerwindow.h"

class QMenu;
class QTabWidget;
class QToolBar;
class QTreeWidget;

namespace qb::ui {

class ChatPage;
class ConnectWindow;
class PortDialog;
class StatusBar;
class TransfersWindow;
class WelcomeWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Outer size in pixels at 96 dots per inch (7470 by 6045 in 1/1440 inch).
    static constexpr QSize outerSize{498, 403};

    // The node must outlive the window. Sets node.onExit to unload the windows and end the
    // event loop.
    explicit MainWindow(node::Node& node, QWidget* parent = nullptr);
    ~MainWindow() override;

    ConnectWindow& connectWindow() const { return *frmConnect_; }
    WelcomeWindow& welcomeWindow() const { return *frmWelcome_; }
    PortDialog& portDialog() const { return *frmDefaultPort_; }
    TransfersWindow& transfersWindow() const { return *frmTransfers_; }
    AboutWindow* aboutWindow() const { return frmAbout_; }  // null unless shown
    // The peer window of the top-level tree entry key (null when that names no peer), and
    // the Known keys window.
    PeerWindow* openPeerWindow(const std::string& treeKey);
    KnownKeysWindow* knownKeysWindow() const { return frmKnownKeys_; }
    void mnuKnownKeys_Click();
    QMenu* nodesMenu() const { return mnuNodes_; }

    // The user asks to see the window (a click on news of it): out of the minimised state,
    // in front and active, on the page (0 "Connections/Chat" to 3 "Settings/Log").
    void bringForward(int page);
    // A toolbar button by its key; any other key does nothing.
    void Toolbar1_ButtonClick(const std::string& key);
    void mnuAbout_Click();
    // "&Exit": once the question about changed preferences, if any, lets the program end.
    void mnuExit_Click();
    // The other windows go: Connect and Search, the port dialog, the welcome editor, the
    // transfers list, About.
    void unloadWindows();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;
    QMenu* createPopupMenu() override { return nullptr; }

private:
    void buildToolbar();
    void buildMenus();
    void buildPages();
    void snapBack();
    // The desktop's font, made smaller where the controls would not fit the fixed size.
    void fitFont(QSize inner);
    bool fitsIn(QSize inner) const;
    void centre();
    void popupNodes(const QPoint& globalPos);

    node::Node& node_;
    QToolBar* toolbar_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    ChatPage* chatPage_ = nullptr;
    StatusBar* statusBar_ = nullptr;
    QMenu* mnuNodes_ = nullptr;
    std::unique_ptr<ConnectWindow> frmConnect_;
    std::unique_ptr<PortDialog> frmDefaultPort_;
    std::unique_ptr<WelcomeWindow> frmWelcome_;
    std::unique_ptr<TransfersWindow> frmTransfers_;
    QPointer<AboutWindow> frmAbout_;
    QPointer<PeerWindow> frmPeer_;
    QPointer<KnownKeysWindow> frmKnownKeys_;
    QSize fittedTo_;
    bool centred_ = false;
    bool unloaded_ = false;
};

}  // namespace qb::ui
