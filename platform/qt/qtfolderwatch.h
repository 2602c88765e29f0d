#pragma once
// A folder's changes as the system's file-change notices tell them (inotify on Linux).

#include <QFileSystemWatcher>
#include <string>

#include "platform/folderwatch.h"

namespace qb::platform::qt {

class QtFolderWatch : public FolderWatch {
public:
    explicit QtFolderWatch(const std::string& folder);
    // False when the system would not watch the folder (gone, or out of watches).
    bool watching() const { return !watcher_.directories().isEmpty(); }

private:
    QFileSystemWatcher watcher_;
};

}  // namespace qb::platform::qt
