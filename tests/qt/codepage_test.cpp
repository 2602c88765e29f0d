// The windows and the plain wire's code page: a peer's byte shows as its character, a typed
// character goes out to a plain peer as its one byte, and what the code page cannot hold goes
// to it as "?" and is named in the transcript.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTcpSocket>
#include <QTest>
#include <filesystem>
#include <random>

#include "eventloop.h"
#include "uinode.h"
#include "windowhost.h"

namespace qb::qttest {
namespace {

namespace fs = std::filesystem;

// Types text as the keyboard does, one key event per character, whatever the character (one
// beyond the first plane is two UTF-16 units in one event).
void typeKeys(QWidget* w, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString c = text.mid(i, units);
        i += units - 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, c);
        QApplication::sendEvent(w, &release);
    }
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(CodePageWindows, APeersByteShowsAsItsCharacterAndATypedOneGoesAsItsByte) {
    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / ("qb-codepage-" + std::to_string(rd()));
    const int port = freePortOn({QHostAddress("127.0.0.61")});
    ASSERT_NE(port, 0);
    auto ann = std::make_unique<WindowHost>("127.0.0.61", "Ann", root, port);

    // A peer that speaks the wire by hand.
    QTcpSocket peer;
    std::string received;
    QObject::connect(&peer, &QTcpSocket::readyRead, [&] {
        const QByteArray b = peer.readAll();
        received.append(b.constData(), static_cast<std::size_t>(b.size()));
    });
    peer.connectToHost(QHostAddress("127.0.0.61"), static_cast<quint16>(port));
    ASSERT_TRUE(spinUntil([&] { return received.find("myInfo,Ann,") != std::string::npos; }));
    peer.write("myInfo,Ren\xe9,127.0.0.62,no,0,null");
    ASSERT_TRUE(spinUntil([&] { return ann->find("cmdSend")->isEnabled(); }));
    spinFor(300);
    peer.write("print,caf\xe9 \x80");

    auto* transcript = ann->find<QPlainTextEdit>("txtOutput");
    ASSERT_TRUE(spinUntil([&] {
        return transcript->toPlainText().contains(QStringLiteral("René: café €"));
    })) << transcript->toPlainText().toStdString();
    // The peer's name in the tree, as the code page reads it.
    ASSERT_NE(ann->connectionItem("Ren\xc3\xa9"), nullptr);

    // "é" goes as its one byte; "ж" cannot be held and goes as "?", named once.
    auto* send = ann->find<QPlainTextEdit>("txtSend");
    const std::string notice =
        "These characters cannot be sent to nodes that speak only the plain wire and went to "
        "them as \"?\": \xd0\xb6";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        received.clear();
        ann->showPage("Connections/Chat");
        typeKeys(send, QStringLiteral("é ж"));
        // What was typed stays in the box, and in the logic, as typed.
        EXPECT_EQ(send->toPlainText(), QStringLiteral("é ж"));
        EXPECT_EQ(ann->node->frmMain().txtSend.get(), "\xc3\xa9 \xd0\xb6");
        ann->click("cmdSend");
        ASSERT_TRUE(spinUntil([&] { return received.find("print,") != std::string::npos; }));
        spinFor(100);
        EXPECT_EQ(received, "print,\xe9 ?");
        EXPECT_EQ(countOf(ann->node->frmMain().txtOutput.text(), notice), 1);
    }
    EXPECT_TRUE(transcript->toPlainText().contains(QStringLiteral(
        "These characters cannot be sent to nodes that speak only the plain wire and went to "
        "them as \"?\": ж")));
    EXPECT_TRUE(transcript->toPlainText().contains(QStringLiteral("Me: é ж")));

    peer.disconnectFromHost();
    spinFor(100);
    endHosts({&ann}, root);
}

// Typed into the windows, a name and a chat line in any script reach a lane peer whole, and a
// plain one in the code page; the box still names what the plain peer could not be sent.
TEST(CodePageWindows, TypedTextReachesALanePeerWholeAndAPlainPeerInTheCodePage) {
    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / ("qb-utf8-" + std::to_string(rd()));
    const int port = freePortOn(
        {QHostAddress("127.0.0.63"), QHostAddress("127.0.0.64"), QHostAddress("127.0.0.65")});
    ASSERT_NE(port, 0);
    auto ann = std::make_unique<WindowHost>("127.0.0.63", "Ann", root, port);
    auto lea = std::make_unique<WindowHost>("127.0.0.64", "Lea", root, port);
    auto pat = std::make_unique<WindowHost>("127.0.0.65", "Pat", root, port, false);
    auto* name = ann->find<QLineEdit>("txtName");
    name->clear();
    typeKeys(name, QStringLiteral("Άννα 日"));
    connectThroughWindow(*lea, *ann);
    connectThroughWindow(*pat, *ann);
    ASSERT_TRUE(spinUntil([&] { return lea->connectionItem("Άννα 日") != nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return pat->connectionItem("???? ?") != nullptr; }));
    // The connection is told with the name as each lane delivers it.
    ASSERT_TRUE(spinUntil([&] { return lea->transcriptHas("Άννα 日 is Connected"); }))
        << lea->node->frmMain().txtOutput.text();
    EXPECT_FALSE(lea->transcriptHas("???? ? is Connected"));
    EXPECT_TRUE(pat->transcriptHas("???? ? is Connected"));

    ann->showPage("Connections/Chat");
    auto* send = ann->find<QPlainTextEdit>("txtSend");
    typeKeys(send, QStringLiteral("Καλημέρα, café 🙂"));
    ann->click("cmdSend");
    ASSERT_TRUE(spinUntil([&] {
        return lea->transcriptHas("Άννα 日: Καλημέρα, café 🙂");
    })) << lea->node->frmMain().txtOutput.text();
    ASSERT_TRUE(spinUntil([&] { return pat->transcriptHas("???? ?: ????????, café ?"); }));
    EXPECT_TRUE(ann->transcriptHas("Me: Καλημέρα, café 🙂"));
    // Once for the line, and once for the name, which only Pat got in the code page (told when
    // its answer to the introduction comes).
    const std::string& said = ann->node->frmMain().txtOutput.text();
    const std::string nameNotice =
        "These characters of the name cannot be sent to Pat, which speaks only the plain wire, "
        "and went to it as \"?\": \u0386 \u03bd \u03b1 \u65e5";
    EXPECT_TRUE(spinUntil([&] { return countOf(said, nameNotice) == 1; })) << said;
    spinFor(200);
    EXPECT_EQ(countOf(said,
                      "These characters cannot be sent to nodes that speak only the plain "
                      "wire and went to them as \"?\": "),
              1);
    EXPECT_EQ(countOf(said, "These characters of the name cannot be sent to "), 1) << said;
    endHosts({&ann, &lea, &pat}, root);
}

TEST(CodePageWindows, ATypedNameKeepsWhatWasTypedAndTheDownloadListReadsTheDisk) {
    UiNode ui;
    ui.window.show();
    core::MainForm& f = ui.form();
    auto* name = ui.find<QLineEdit>("txtName");
    name->clear();
    typeKeys(name, QStringLiteral("Zoë Ж"));
    EXPECT_EQ(f.txtName.get(), "Zo\xc3\xab \xd0\x96");
    EXPECT_EQ(name->text(), QStringLiteral("Zoë Ж"));

    f.lstFiles.add("caf\xc3\xa9.txt");
    f.File1.add("caf\xc3\xa9.txt");
    EXPECT_EQ(rows(ui.find<QListWidget>("lstFiles")), QStringList{QStringLiteral("café.txt")});
    EXPECT_EQ(rows(ui.find<QListWidget>("File1")), QStringList{QStringLiteral("café.txt")});
}

}  // namespace
}  // namespace qb::qttest
