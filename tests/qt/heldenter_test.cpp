// Enter held down: the keyboard repeats it until it is let go, and the repeats go to whichever
// box has the focus by then. Each box acts on the first press only, however the repeats come.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>
#include <string>

#include "ui/connectwindow.h"
#include "uinode.h"

namespace qb::qttest {
namespace {

// How a repeat reaches the box: marked by Qt, or as the X server sends it (a release and a
// press with one time stamp) when Qt has missed that the two belong together.
enum class Repeat { Marked, UnmarkedPair };
constexpr Repeat repeatKinds[] = {Repeat::Marked, Repeat::UnmarkedPair};
const char* nameOf(Repeat r) { return r == Repeat::Marked ? "marked" : "unmarked pair"; }

constexpr int repeatsWhileHeld = 5;
constexpr quint64 firstPressMs = 1000;
constexpr quint64 repeatDelayMs = 660;
constexpr quint64 repeatEveryMs = 40;

void sendKey(QWidget* to, QEvent::Type type, quint64 atMs, bool autoRepeat = false) {
    QKeyEvent e(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), autoRepeat);
    e.setTimestamp(atMs);
    QApplication::sendEvent(to, &e);
}

void pressAndRelease(QWidget* box, quint64 atMs) {
    sendKey(box, QEvent::KeyPress, atMs);
    sendKey(box, QEvent::KeyRelease, atMs + 80);
}

// The first press goes to the box. The repeats and the release go to whatever has the focus
// once the first press has been handled: repeatsTo() is asked then, as the keyboard would.
void holdEnter(QWidget* box, Repeat kind, const std::function<QWidget*()>& repeatsTo) {
    sendKey(box, QEvent::KeyPress, firstPressMs);
    quint64 at = firstPressMs + repeatDelayMs;
    for (int i = 0; i < repeatsWhileHeld; ++i, at += repeatEveryMs) {
        const bool marked = kind == Repeat::Marked;
        sendKey(repeatsTo(), QEvent::KeyRelease, at, marked);
        sendKey(repeatsTo(), QEvent::KeyPress, at, marked);
    }
    sendKey(repeatsTo(), QEvent::KeyRelease, at);
}

int chatLinesSent(UiNode& ui) {
    const std::string t = ui.form().txtOutput.text();
    int n = 0;
    for (auto at = t.find("Me: "); at != std::string::npos; at = t.find("Me: ", at + 1)) ++n;
    return n;
}

// A node with its main window and the connect window up, the named box holding text, and a
// count of the box's Enter presses that reached it as Enter.
struct BoxFixture {
    UiNode ui;
    QWidget* box = nullptr;
    int returnsPressed = 0;

    BoxFixture(const char* name, const char* text) {
        ui.node.Form_Load();
        ui.window.show();
        ui.find<QAction>("search")->trigger();
        const QString n = QString::fromUtf8(name);
        box = ui.window.findChild<QWidget*>(n);
        if (!box) box = ui.window.connectWindow().findChild<QWidget*>(n);
        if (auto* line = qobject_cast<QLineEdit*>(box)) {
            line->setText(QString::fromUtf8(text));
            QObject::connect(line, &QLineEdit::returnPressed, [this] { ++returnsPressed; });
        } else if (auto* entry = qobject_cast<QPlainTextEdit*>(box)) {
            entry->setPlainText(QString::fromUtf8(text));
        }
    }
};

struct BoxCase {
    const char* box;
    const char* text;
    // How many times the box's Enter has acted so far.
    std::function<int(BoxFixture&)> acted;
};
const BoxCase boxCases[] = {
    {"txtSend", "hello", [](BoxFixture& f) { return chatLinesSent(f.ui); }},
    {"txtConnection", "10.0.0.7", [](BoxFixture& f) { return int(f.ui.node.state().slotCount); }},
    {"txtSearch", "song", [](BoxFixture& f) { return f.returnsPressed; }},
};

TEST(HeldEnter, EachBoxActsOnceAndTypesNothing) {
    for (const BoxCase& c : boxCases) {
        for (const Repeat kind : repeatKinds) {
            SCOPED_TRACE(std::string(c.box) + ", " + nameOf(kind));
            BoxFixture f(c.box, c.text);
            ASSERT_NE(f.box, nullptr);
            holdEnter(f.box, kind, [&f] { return f.box; });
            EXPECT_EQ(c.acted(f), 1);
            if (auto* entry = qobject_cast<QPlainTextEdit*>(f.box)) {
                EXPECT_EQ(entry->toPlainText(), QString());  // no line break typed by a repeat
            }
        }
    }
}

TEST(HeldEnter, EnterPressedTwiceActsTwice) {
    for (const BoxCase& c : boxCases) {
        SCOPED_TRACE(c.box);
        BoxFixture f(c.box, c.text);
        ASSERT_NE(f.box, nullptr);
        pressAndRelease(f.box, firstPressMs);
        if (auto* entry = qobject_cast<QPlainTextEdit*>(f.box))
            entry->setPlainText(QString::fromUtf8(c.text));
        pressAndRelease(f.box, firstPressMs + 200);
        EXPECT_EQ(c.acted(f), 2);
    }
}

TEST(HeldEnter, ConnectingWithEnterSendsNoChatLineFromTheRepeats) {
    for (const Repeat kind : repeatKinds) {
        SCOPED_TRACE(nameOf(kind));
        UiNode ui;
        ui.node.Form_Load();
        ui.window.show();
        ui.find<QAction>("connect")->trigger();
        ui::ConnectWindow& connect = ui.window.connectWindow();
        auto* box = connect.findChild<QLineEdit*>(QStringLiteral("txtConnection"));
        box->setText(QStringLiteral("10.0.0.7"));

        // Once the connect window is gone the main window has the keyboard, and the connection
        // check puts its focus in the chat box before the key starts repeating.
        holdEnter(box, kind, [&] {
            ui.view.setFocus("txtSend");
            return ui.window.focusWidget();
        });
        EXPECT_FALSE(connect.isVisible());
        EXPECT_EQ(ui.node.state().slotCount, 1);
        EXPECT_EQ(chatLinesSent(ui), 0);
        EXPECT_EQ(ui.find<QPlainTextEdit>("txtSend")->toPlainText(), QString());
    }
}

}  // namespace
}  // namespace qb::qttest
