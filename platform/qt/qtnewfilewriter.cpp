/*
 * Has the inner writer finish the file under a random name in the same folder, then renames it to
 * the requested path, giving up if that path is taken.
 */
#include "platform/qt/qtnewfilewriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "platform/renamenew.h"

namespace qb::platform::qt {

namespace {

// Hidden, so that no listing shows it, and short, so that it fits wherever the final name
// fits.
QString besidePath(const QString& final) {
    // A rename cannot cross file systems, so the hidden file has to live in the final one's
    // folder.
    const QString folder = QFileInfo(final).path();
    for (;;) {
        const QString name =
            QStringLiteral(".qb-new-%1")
                .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const QString path = folder + QLatin1Char('/') + name;
        if (!entryExistsAt(QFile::encodeName(path).constData())) return path;
    }
}

}  // namespace

QtNewFileWriter::QtNewFileWriter(const QString& path, std::shared_ptr<BackgroundFlush> flush)
    : final_(path), beside_(besidePath(path)), inner_(beside_, std::move(flush)) {}

bool QtNewFileWriter::commit() {
    if (!inner_.commit()) return false;
    if (renameWithoutReplacing(QFile::encodeName(beside_).constData(),
                               QFile::encodeName(final_).constData()))
        return true;
    // The inner commit has already put the file in place, so after a refused rename it would stay
    // behind under its hidden name.
    QFile::remove(beside_);
    return false;
}

}  // namespace qb::platform::qt
