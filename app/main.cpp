// One node on the Qt platform with its windows.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "core/node.h"
#include "platform/qt/appfolder.h"
#include "platform/qt/descriptorreserve.h"
#include "platform/qt/qtclock.h"
#include "platform/qt/qtfilesystem.h"
#include "platform/qt/qtnetwork.h"
#include "platform/qt/qtrecorder.h"
#include "platform/qt/qttimers.h"
#include "ui/mainwindow.h"
#include "ui/pictures.h"
#include "ui/qtview.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // One descriptor per peer: the system's default of 1,024 is far below the slots a node has.
    qb::platform::qt::raiseDescriptorLimit();
    QApplication::setApplicationName("Quinbarrow");
    QApplication::setDesktopFileName("quinbarrow");
    QApplication::setWindowIcon(qb::ui::picture(QStringLiteral("quinbarrow")));

    qb::platform::qt::QtNetwork network;
    qb::platform::qt::QtTimers timers;
    qb::platform::qt::QtClock clock;
    qb::ui::QtView view;
    qb::platform::qt::QtFileSystem files;
    qb::platform::qt::QtRecorder recorder;
    const QString appFolder = qb::platform::qt::chooseAppFolder(
        QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    qb::core::Node node(
        {network, timers, clock, view, files, recorder},
        {QFile::encodeName(appFolder).toStdString(), QDir::currentPath().toStdString()});
    qb::ui::MainWindow window(node);
    view.setBoxParent(&window);
    node.Form_Load();
    window.show();
    return app.exec();
}
