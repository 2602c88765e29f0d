// Puts the program's notes on the desktop as a user away from its window would get them: a
// chat line, a burst of lines and a finished download, through the session bus's notification
// server, with the main window behind another one. scripts/notification-picture.sh runs it on
// a virtual display with a notification server that draws, and takes the picture.
// Usage: qb_newspicture [WAIT_MS]

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <cstdio>

#include "core/node.h"
#include "platform/qt/dbusnotifier.h"
#include "tests/qt/offlineservices.h"
#include "ui/mainwindow.h"
#include "ui/newsdesk.h"
#include "ui/qtview.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quinbarrow");
    const int waitMs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 3000;

    qb::qttest::OfflineServices services;
    qb::ui::QtView view;
    qb::core::Node node(services.with(view),
                        {"/tmp/quinbarrow-newspicture/", QDir::homePath().toStdString()});
    qb::ui::MainWindow window(node);
    view.setBoxParent(&window);
    node.Form_Load();
    window.show();
    qb::platform::qt::DBusNotifier notifier;
    qb::ui::NewsDesk desk(window, node.frmMain(), notifier);
    bool alerted = false;
    desk.alert = [&] { alerted = true; };

    // The user works in another program.
    QLabel other(QStringLiteral("another program"));
    other.resize(400, 200);
    other.move(40, 300);
    other.show();
    other.activateWindow();

    using Kind = qb::platform::News::Kind;
    QTimer::singleShot(500, [&] {
        desk.news({Kind::Chat, "Βασίλης",
                   "Καλησπέρα! The report is in my share folder now, with the pictures of the "
                   "trip and the notes from Tuesday.",
                   {}});
        desk.news({Kind::Downloaded, "Βασίλης", "Holiday photos 2024.zip", {}});
    });
    QTimer::singleShot(500 + 2 * qb::ui::NewsDesk::holdMs / 3, [&] {
        for (int i = 1; i <= 20; ++i)
            desk.news({Kind::Chat, "Ann", "line " + std::to_string(i) + " of a burst", {}});
    });
    QTimer::singleShot(waitMs, [&] {
        std::printf("%s\n", alerted ? "no notification server: the window asked for attention"
                                    : "notes sent");
        QApplication::quit();
    });
    return app.exec();
}
