#pragma once
// Whole nodes with their windows in one process, on real loopback connections, each listening
// on an address of its own and with folders of its own; and the user's hands that click and
// type into their controls.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "node/node.h"
#include "offlineservices.h"
#include "platform/qt/qtclock.h"
#include "platform/qt/qtfilesystem.h"
#include "platform/qt/qtnetwork.h"
#include "platform/qt/qttimers.h"
#include "qthost.h"
#include "ui/mainwindow.h"
#include "ui/qtview.h"

class QAbstractButton;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QTreeWidgetItem;
class QWidget;

// Failures print texts as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qb::qttest {

// The real view, keeping a note of every box it is asked to show.
class NotingView : public ui::QtView {
public:
    void messageBox(const std::string& text, platform::BoxOrigin origin) override;
    void question(const std::string& text, std::function<void(bool yes)> answer) override;
    void saveQuestion(const std::string& text,
                      std::function<void(platform::SaveAnswer)> answer) override;
    std::vector<std::string> boxes;
    std::vector<std::string> questions;  // Save questions included
};

// --- The user's hands ----------------------------------------------------------------------

// Selects what the box holds and types the text over it, then presses Enter.
void typeAndEnter(QLineEdit* box, const QString& text);
void clickAt(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton);
void clickRow(QListWidget* list, int row);
QStringList rows(const QListWidget* list);

// --- A node with its windows ---------------------------------------------------------------

struct WindowHost {
    // laneOffer false: a node that speaks only the plain wire.
    WindowHost(const std::string& ip, const std::string& name, const std::filesystem::path& root,
               int port, bool laneOffer = true);
    ~WindowHost();

    // A control of the main window, or with inConnect of the Connect and Search window (both
    // have a Command1).
    template <typename W = QWidget>
    W* find(const char* name, bool inConnect = false) const {
        W* w = top(inConnect)->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Clicks the named button with the mouse, as the user does: a disabled one does nothing.
    void click(const char* button, bool inConnect = false) const;
    void showPage(const char* caption) const;
    // Types the folder into the chooser's line and presses Enter.
    void chooseFolder(const char* chooser, const std::filesystem::path& folder) const;
    // Clicks an entry of the connections tree on the chat page: the connection with the text,
    // or with under, the sub-node with the text below that connection.
    void selectConnection(const char* text, const char* under = nullptr) const;
    // The tree's entry as selectConnection finds it, or null.
    QTreeWidgetItem* connectionItem(const char* text, const char* under = nullptr) const;
    bool connectedTo(const WindowHost& peer) const;
    bool transcriptHas(const std::string& line) const;

    // The message box or question on screen once the event loop has shown it, or null.
    QMessageBox* waitForBox() const;
    // Clicks the button of the box on screen with the caption ("OK", "&Yes", "&No").
    void answerBox(QMessageBox* box, const char* caption) const;

    std::string address;
    std::filesystem::path dir;
    platform::qt::QtNetwork network;
    platform::qt::QtTimers timers;
    platform::qt::QtClock clock;
    platform::qt::QtFileSystem files;
    IdleRecorder recorder;
    NotingView view;
    std::unique_ptr<node::Node> node;
    std::unique_ptr<ui::MainWindow> window;

private:
    QWidget* top(bool inConnect) const;
};

// Connects from's window to to's address: the toolbar's "Connect", then the address typed into
// the connect box and Enter.
void connectThroughWindow(WindowHost& from, WindowHost& to);

// The end of a test with several hosts: none of those made may have shown a box; then they go,
// the last made first, and their folders under root with them.
void endHosts(const std::vector<std::unique_ptr<WindowHost>*>& hosts,
              const std::filesystem::path& root);

}  // namespace qb::qttest
