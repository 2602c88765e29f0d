#include "platform/qt/appfolder.h"

#include <QDir>
#include <QTemporaryFile>

namespace qb::platform::qt {

bool canWriteIn(const QString& folder) {
    if (folder.isEmpty() || !QDir(folder).exists()) return false;
    // Asking for permissions is not enough (a read-only mount, an administrator's rights):
    // making a file is the one test that answers.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".quinbarrow-probe-XXXXXX")));
    return probe.open();
}

QString chooseAppFolder(const QString& programFolder, const QString& userDataFolder) {
    if (canWriteIn(programFolder)) return programFolder;
    if (!userDataFolder.isEmpty() && QDir().mkpath(userDataFolder) && canWriteIn(userDataFolder))
        return userDataFolder;
    return programFolder;
}

}  // namespace qb::platform::qt
