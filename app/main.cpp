// One node on the Qt platform with its windows.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <optional>

#include "node/node.h"
#include "platform/openssl/opensslkeystore.h"
#include "platform/qt/appfolder.h"
#include "platform/qt/avahidirectory.h"
#include "platform/qt/dbusnotifier.h"
#include "platform/qt/descriptorreserve.h"
#include "platform/qt/qtclock.h"
#include "platform/qt/qtdatagramsocket.h"
#include "platform/qt/qtfilesystem.h"
#include "platform/qt/qtnetwork.h"
#include "platform/qt/qtrecorder.h"
#include "platform/qt/qttimers.h"
#include "platform/qt/startfolders.h"
#include "ui/mainwindow.h"
#include "ui/newsdesk.h"
#include "ui/pictures.h"
#include "ui/qtview.h"

namespace {

// Used twice: fallBackToOffscreen prints it with a hint on how to stop the program, and main hands
// it to the node's options. The Ctrl+C hint therefore stays out of this text.
constexpr const char* offscreenNote =
    "No display found: Quinbarrow runs without a window (Qt offscreen platform). It listens, "
    "answers, serves and logs as usual.";

// Without any display (a server, a remote shell) Qt would abort at start; the node is still
// worth running, on the offscreen platform. Must run before the application object is made.
bool fallBackToOffscreen() {
    // One filled variable is enough to leave Qt's own choice alone, so a platform picked through
    // QT_QPA_PLATFORM wins even without a display. A variable that is set but empty counts as
    // absent.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::fprintf(stderr, "%s Stop it with Ctrl+C.\n", offscreenNote);
    return true;
}

// Feeds both the help text of --codepage and the error for an unknown name, so the two cannot list
// different names.
QString codePageNames() {
    QStringList names;
    for (const auto& n : qb::core::CodePage::names()) names << QString::fromStdString(n);
    return names.join(QStringLiteral(", "));
}

// Filled by position in readCommandLine, so the order of the fields matters there.
struct CommandLine {
    // The code page of --codepage, Windows-1252 without it; none for a name it does not know.
    std::optional<qb::core::CodePage> codePage;
    // Without --no-lane the node offers other Quinbarrow nodes the lane.
    bool laneOffer = true;
    // With --clear-lane the lane is offered unencrypted only.
    bool laneTls = true;
};

CommandLine readCommandLine(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Chat and share files with other nodes."));
    parser.addHelpOption();
    const QCommandLineOption codePage(
        QStringLiteral("codepage"),
        QStringLiteral("The code page of the text exchanged with other nodes: one of ") +
            codePageNames() + QStringLiteral(" (windows-1252 when not given)."),
        QStringLiteral("name"), QStringLiteral("windows-1252"));
    parser.addOption(codePage);
    const QCommandLineOption noLane(
        QStringLiteral("no-lane"),
        QStringLiteral("Speak only the plain wire, also with other Quinbarrow nodes."));
    parser.addOption(noLane);
    const QCommandLineOption clearLane(
        QStringLiteral("clear-lane"),
        QStringLiteral("Offer other Quinbarrow nodes the lane unencrypted only (to compare)."));
    parser.addOption(clearLane);
    // For --help, or an option it does not know, this prints its text and ends the program. What
    // follows runs only for a command line that parsed, and no node exists yet.
    parser.process(app);
    // Both switches turn something off, hence the negation: --no-lane alone gives laneOffer false
    // and laneTls true. An unknown code page name passes through as an empty optional, which main
    // reports.
    return {qb::core::CodePage::named(parser.value(codePage).toStdString()), !parser.isSet(noLane),
            !parser.isSet(clearLane)};
}

}  // namespace

int main(int argc, char** argv) {
    // Kept because the node is told of it further down. It is false when the user chose the
    // offscreen platform through the environment, so the note then stays out.
    const bool offscreen = fallBackToOffscreen();
    QApplication app(argc, argv);
    // One descriptor per peer: the system's default of 1,024 is far below the slots a node has.
    qb::platform::qt::raiseDescriptorLimit();
    // Must come before the AppDataLocation lookup below, since Qt builds that path from the
    // application name.
    QApplication::setApplicationName("Quinbarrow");
    QApplication::setDesktopFileName("quinbarrow");
    QApplication::setWindowIcon(qb::ui::picture(QStringLiteral("quinbarrow")));
    const CommandLine commandLine = readCommandLine(app);
    const auto& codePage = commandLine.codePage;
    // Ends before a folder is chosen or a node is made, so a mistyped name leaves nothing behind.
    if (!codePage) {
        std::fprintf(stderr, "quinbarrow: unknown code page; --codepage takes one of %s\n",
                     qPrintable(codePageNames()));
        return 2;
    }

    // These objects, down to the key store, are declared before the node that is given them, so
    // they are destroyed after it. Keep a new service above the node as well.
    qb::platform::qt::QtNetwork network;
    qb::platform::qt::QtTimers timers;
    qb::platform::qt::QtClock clock;
    qb::ui::QtView view;
    qb::platform::qt::QtFileSystem files;
    qb::platform::qt::QtRecorder recorder;
    qb::platform::qt::QtDatagramSocket datagrams;
    qb::platform::qt::AvahiDirectory directory;
    const QString appFolder = qb::platform::qt::chooseAppFolder(
        QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    const auto folders = qb::platform::qt::chooseStartFolders(appFolder, QDir::currentPath());
    // Converts to the bytes Qt uses for file names on this system, so that names outside ASCII
    // still reach the same file.
    const auto path = [](const QString& p) { return QFile::encodeName(p).toStdString(); };
    qb::platform::openssl::OpenSslKeyStore keys;
    qb::node::Node::Options options{path(appFolder),
                                    path(folders.share),
                                    path(folders.download),
                                    folders.firstStart,
                                    offscreen ? offscreenNote : "",
                                    commandLine.laneOffer,
                                    &datagrams,
                                    &directory};
    // Set before the options are moved into the node; a change made after that would not reach it.
    options.keyStore = &keys;
    options.laneTls = commandLine.laneTls;
    qb::node::Node node({network, timers, clock, view, files, recorder}, std::move(options),
                        *codePage);
    // The bare file name without its folder: /opt/bin/quinbarrow gives quinbarrow.
    node.state().programFile =
        QFile::encodeName(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
            .toStdString();
    // The window, the parent for message boxes and the news handler are in place before Form_Load,
    // so whatever the node reports while it loads already finds them.
    qb::ui::MainWindow window(node);
    view.setBoxParent(&window);
    qb::platform::qt::DBusNotifier notifier;
    qb::ui::NewsDesk desk(window, node.frmMain(), notifier);
    view.onNews = [&desk](const qb::platform::News& n) { desk.news(n); };
    node.Form_Load();
    window.show();
    // Runs the event loop until the application quits. The offscreen case takes the same path,
    // with a window that nobody sees.
    return app.exec();
}
