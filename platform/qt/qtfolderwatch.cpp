/*
 * Passes Qt's directory signal to onChange, looked up at each signal, so it may be set after
 * construction.
 */
#include "platform/qt/qtfolderwatch.h"

#include <QString>

namespace qb::platform::qt {

QtFolderWatch::QtFolderWatch(const std::string& folder) {
    watcher_.addPath(QString::fromUtf8(folder));
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &watcher_, [this] {
        if (onChange) onChange();
    });
}

}  // namespace qb::platform::qt
