#include "windowhost.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include "eventloop.h"
#include "ui/connectwindow.h"

namespace qb::qttest {

namespace fs = std::filesystem;

void NotingView::messageBox(const std::string& text, platform::BoxOrigin origin) {
    // Noted before it is shown, so the note is already there while the box is on screen. endHosts
    // looks at this list alone; questions are kept apart and do not fail a test there.
    boxes.push_back(text);
    ui::QtView::messageBox(text, origin);
}

void NotingView::question(const std::string& text, std::function<void(bool yes)> answer) {
    questions.push_back(text);
    ui::QtView::question(text, std::move(answer));
}

void NotingView::saveQuestion(const std::string& text,
                              std::function<void(platform::SaveAnswer)> answer) {
    questions.push_back(text);
    ui::QtView::saveQuestion(text, std::move(answer));
}

void typeAndEnter(QLineEdit* box, const QString& text) {
    // keyClicks inserts at the cursor, so the old text has to go first. With an empty text the
    // Backspace still leaves the box empty before Enter.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

void clickAt(QWidget* w, QPoint at, Qt::MouseButton button) {
    QTest::mouseClick(w, button, Qt::NoModifier, at);
}

void clickRow(QListWidget* list, int row) {
    // visualItemRect answers in viewport coordinates, so the click goes to the viewport and not to
    // the list itself. The row must exist, from 0 to count() - 1.
    clickAt(list->viewport(), list->visualItemRect(list->item(row)).center());
}

QStringList rows(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

WindowHost::WindowHost(const std::string& ip, const std::string& name, const fs::path& root,
                       int port, bool laneOffer)
    : address(ip), dir(root / ip), network(QHostAddress(QString::fromStdString(ip))) {
    for (const char* sub : {"app", "share", "down"}) fs::create_directories(dir / sub);
    node = std::make_unique<node::Node>(
        platform::Services{network, timers, clock, view, files, recorder},
        node::Node::Options{
            (dir / "app").string(), (dir / "share").string(), {}, false, {}, laneOffer});
    window = std::make_unique<ui::MainWindow>(*node);
    view.setBoxParent(window.get());
    node->state().connectionPort = port;
    find<QLineEdit>("txtName")->setText(QString::fromStdString(name));
    node->Form_Load();
    window->show();
    QApplication::processEvents();
}

WindowHost::~WindowHost() {
    window.reset();  // the windows go before the node they show
    node.reset();
}

QWidget* WindowHost::top(bool inConnect) const {
    return inConnect ? static_cast<QWidget*>(&window->connectWindow()) : window.get();
}

void WindowHost::click(const char* button, bool inConnect) const {
    // find has already recorded a failure for a missing button but lets the test run on, hence the
    // null check.
    if (auto* b = find<QAbstractButton>(button, inConnect)) QTest::mouseClick(b, Qt::LeftButton);
}

void WindowHost::showPage(const char* caption) const {
    auto* bar = find<QTabWidget>("SSTab1")->findChild<QTabBar*>();
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == QString::fromUtf8(caption)) clickAt(bar, bar->tabRect(i).center());
    QApplication::processEvents();  // the page lays itself out
}

void WindowHost::chooseFolder(const char* chooser, const fs::path& folder) const {
    typeAndEnter(find(chooser)->findChild<QLineEdit*>(), QString::fromStdString(folder.string()));
}

// Looks two levels deep at most. Without under, only top-level entries are compared; with it, only
// children of entries reading under. If two top entries both read "Ann", the second is searched
// when the first has no such child.
QTreeWidgetItem* WindowHost::connectionItem(const char* text, const char* under) const {
    auto* tree = find<QTreeWidget>("tvwConnects");
    auto match = [](QTreeWidgetItem* item, const char* t) {
        return item->text(0) == QString::fromUtf8(t);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        if (!under && match(top, text)) return top;
        if (!under || !match(top, under)) continue;
        for (int j = 0; j < top->childCount(); ++j)
            if (match(top->child(j), text)) return top->child(j);
    }
    return nullptr;
}

void WindowHost::selectConnection(const char* text, const char* under) const {
    showPage("Connections/Chat");
    auto* tree = find<QTreeWidget>("tvwConnects");
    QTreeWidgetItem* item = connectionItem(text, under);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(item, nullptr) << text;
    // No scrolling to it: that would unfold a parent the user would see folded.
    const QRect at = tree->visualItemRect(item);
    // An entry below a folded parent has no rectangle, so there is nothing to click.
    ASSERT_FALSE(at.isEmpty()) << text << " is out of sight";
    clickAt(tree->viewport(), at.center());
    ASSERT_EQ(tree->currentItem(), item) << text;
}

bool WindowHost::connectedTo(const WindowHost& peer) const {
    return node->frmMain().tvwConnects.contains(peer.node->frmMain().txtName.get() + peer.address);
}

bool WindowHost::transcriptHas(const std::string& line) const {
    // The text must begin a line that follows a line break, but need not fill it: "Bob" also
    // matches "Bob was dropped."
    return node->frmMain().txtOutput.text().find("\r\n" + line) != std::string::npos;
}

QMessageBox* WindowHost::waitForBox() const {
    spinUntil([&] { return view.currentBox() && view.currentBox()->isVisible(); });
    return view.currentBox();
}

void WindowHost::answerBox(QMessageBox* box, const char* caption) const {
    for (QAbstractButton* b : box->buttons()) {
        // Compared with the mnemonic mark included, so "Yes" does not match a button reading
        // "&Yes".
        if (b->text() == QString::fromUtf8(caption)) {
            QTest::mouseClick(b, Qt::LeftButton);
            // The click may close the box, so neither it nor its buttons are touched again.
            return;
        }
    }
    ADD_FAILURE() << "no button " << caption << " on the box " << box->text().toStdString();
}

void connectThroughWindow(WindowHost& from, WindowHost& to) {
    auto* bar = from.find<QToolBar>("Toolbar1");
    // An action is no widget and cannot take a mouse click; the toolbar's button for it can.
    QTest::mouseClick(bar->widgetForAction(from.find<QAction>("connect")), Qt::LeftButton);
    typeAndEnter(from.find<QLineEdit>("txtConnection", true), QString::fromStdString(to.address));
}

void endHosts(const std::vector<std::unique_ptr<WindowHost>*>& hosts,
              const std::filesystem::path& root) {
    for (const auto* host : hosts) {
        const WindowHost* h = host->get();
        if (!h) continue;
        // The streamed part is evaluated only on failure, so boxes[0] is not read from an empty
        // list.
        EXPECT_TRUE(h->view.boxes.empty()) << h->address << ": " << h->view.boxes[0];
    }
    // The pointers lead to the test's own unique_ptrs, which are null afterwards; resetting one
    // that was never filled does nothing.
    for (auto it = hosts.rbegin(); it != hosts.rend(); ++it) (*it)->reset();
    std::error_code ec;
    // With the error code passed in, a folder that cannot be removed neither throws nor fails the
    // test.
    std::filesystem::remove_all(root, ec);
}

}  // namespace qb::qttest
