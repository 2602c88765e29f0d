// One node on the Qt platform with its windows.

#include <QApplication>
#include <QDir>

#include "core/node.h"
#include "platform/qt/qtclock.h"
#include "platform/qt/qtfilesystem.h"
#include "platform/qt/qtnetwork.h"
#include "platform/qt/qtrecorder.h"
#include "platform/qt/qttimers.h"
#include "ui/mainwindow.h"
#include "ui/qtview.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quinbarrow");
    QApplication::setDesktopFileName("quinbarrow");

    qb::platform::qt::QtNetwork network;
    qb::platform::qt::QtTimers timers;
    qb::platform::qt::QtClock clock;
    qb::ui::QtView view;
    qb::platform::qt::QtFileSystem files;
    qb::platform::qt::QtRecorder recorder;
    qb::core::Node node({network, timers, clock, view, files, recorder},
                        {QCoreApplication::applicationDirPath().toStdString(),
                         QDir::currentPath().toStdString()});
    qb::ui::MainWindow window(node);
    view.setBoxParent(&window);
    node.Form_Load();
    window.show();
    return app.exec();
}
