#include "platform/qt/startfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

namespace qb::platform::qt {

namespace {

// The user-dirs file is a few lines; anything longer is not one.
constexpr qint64 userDirsFileBytesMax = 64 * 1024;

// One value of a user-dirs line: "$HOME/Public" or "/abs/path", in double quotes.
QString expandUserDir(QString value, const QString& home) {
    value = value.trimmed();
    if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"')) return {};
    value = value.mid(1, value.size() - 2);
    if (value.startsWith(QStringLiteral("$HOME")))
        value = home + value.mid(5);
    else if (!value.startsWith(u'/'))
        return {};
    return QDir::cleanPath(value);
}

}  // namespace

QString xdgUserDir(const QString& configHome, const QString& home, const QString& key) {
    QFile file(QDir(configHome).filePath(QStringLiteral("user-dirs.dirs")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QTextStream in(file.read(userDirsFileBytesMax));
    QString found;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'#')) continue;
        const auto equals = line.indexOf(u'=');
        if (equals < 0 || line.left(equals).trimmed() != key) continue;
        found = expandUserDir(line.mid(equals + 1), home);  // the last line for a key counts
    }
    if (found.isEmpty() || found == QDir::cleanPath(home)) return {};
    return found;
}

QString firstShareFolder(const QString& configHome, const QString& home) {
    const QString publicShare = xdgUserDir(configHome, home, QStringLiteral("XDG_PUBLICSHARE_DIR"));
    if (!publicShare.isEmpty()) return QDir(publicShare).filePath(QStringLiteral("Quinbarrow"));
    return QDir(home).filePath(QStringLiteral("Quinbarrow/Shared"));
}

StartFolders chooseStartFolders(const QString& appFolder, const QString& currentFolder,
                                const QString& configHome, const QString& home,
                                const QString& downloadLocation) {
    if (QFileInfo::exists(QDir(appFolder).filePath(QStringLiteral("preferences.cfg"))))
        return {currentFolder, currentFolder, false};
    StartFolders f;
    f.firstStart = true;
    f.share = firstShareFolder(configHome, home);
    f.download = downloadLocation.isEmpty() ? QDir(home).filePath(QStringLiteral("Downloads"))
                                            : downloadLocation;
    // A share folder that cannot be made is handed on all the same: the node then shares
    // nothing, rather than another folder. Downloads can go where the node started.
    QDir().mkpath(f.share);
    if (!QDir().mkpath(f.download)) f.download = currentFolder;
    return f;
}

StartFolders chooseStartFolders(const QString& appFolder, const QString& currentFolder) {
    const QString home = QDir::homePath();
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty()) configHome = QDir(home).filePath(QStringLiteral(".config"));
    return chooseStartFolders(appFolder, currentFolder, configHome, home,
                              QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

}  // namespace qb::platform::qt
