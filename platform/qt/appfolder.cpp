#include "platform/qt/appfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace qb::platform::qt {

bool canWriteIn(const QString& folder) {
    if (folder.isEmpty() || !QDir(folder).exists()) return false;
    // Asking for permissions is not enough (a read-only mount, an administrator's rights):
    // making a file is the one test that answers.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".quinbarrow-probe-XXXXXX")));
    return probe.open();
}

bool isInstalledCopy(const QString& programFolder) {
    if (programFolder.isEmpty()) return false;
    return QFileInfo::exists(
        QDir(programFolder).filePath(QStringLiteral("../share/applications/quinbarrow.desktop")));
}

QString chooseAppFolder(const QString& programFolder, const QString& userDataFolder) {
    // An installed copy's folder holds programs, not one user's settings, even where that
    // user may write there (root in /usr/bin, anyone in ~/.local/bin).
    if (!isInstalledCopy(programFolder) && canWriteIn(programFolder)) return programFolder;
    if (!userDataFolder.isEmpty() && QDir().mkpath(userDataFolder) && canWriteIn(userDataFolder))
        return userDataFolder;
    return programFolder;
}

}  // namespace qb::platform::qt
