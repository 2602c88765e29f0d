#pragma once
// Where the share and download folders start. On a first start (no preferences file yet) the
// node shares a new, empty folder of its own rather than whatever folder it was started in,
// and receives into the desktop's download folder; later starts take what the preferences say.

#include <QString>

namespace qb::platform::qt {

struct StartFolders {
    QString download;
    QString share;
    bool firstStart = false;  // both were made (or found) for a node without preferences
};

// The folder the desktop names for key ("XDG_PUBLICSHARE_DIR", ...) in the user-dirs.dirs
// file of configHome; "" when the file names none, or names the home folder itself (which is
// how a desktop switches such a folder off).
QString xdgUserDir(const QString& configHome, const QString& home, const QString& key);

// <public-share folder>/Quinbarrow when the desktop names a public-share folder, else
// <home>/Quinbarrow/Shared.
QString firstShareFolder(const QString& configHome, const QString& home);

// First start when appFolder holds no preferences file: the share folder of firstShareFolder
// and the download folder downloadLocation (<home>/Downloads when empty), both made when
// missing (a download folder that cannot be made is currentFolder instead). Otherwise both start in
// currentFolder, and the preferences move them.
StartFolders chooseStartFolders(const QString& appFolder, const QString& currentFolder,
                                const QString& configHome, const QString& home,
                                const QString& downloadLocation);

// As above with the user's own folders: $HOME, $XDG_CONFIG_HOME (~/.config when unset) and
// the desktop's download folder.
StartFolders chooseStartFolders(const QString& appFolder, const QString& currentFolder);

}  // namespace qb::platform::qt
