#include "platform/qt/qtfilesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include "platform/qt/qtfilereader.h"
#include "platform/qt/qtfilewriter.h"
#include "platform/qt/qtnewfilewriter.h"
#include "platform/renamenew.h"

namespace qb::platform::qt {

namespace {

// Paths are the host's own bytes; Qt decodes them the way the file system does.
QString toQ(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string fromQ(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

std::vector<std::string> QtFileSystem::listFiles(const std::string& folder) {
    QDir dir(toQ(folder));
    std::vector<std::string> names;
    if (!dir.exists()) return names;
    // Without QDir::Hidden and QDir::System: no dot files, no sockets, fifos or devices.
    const auto entries = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    names.reserve(static_cast<std::size_t>(entries.size()));
    for (const auto& e : entries) names.push_back(fromQ(e));
    sortByNameIgnoringCase(names);
    return names;
}

std::unique_ptr<FileReader> QtFileSystem::openForReading(const std::string& path) {
    const QString p = toQ(path);
    // Only regular files: a folder fails, and a fifo must never block the node on its open.
    if (!QFileInfo(p).isFile()) return nullptr;
    auto r = std::make_unique<QtFileReader>(p);
    if (!r->open()) return nullptr;
    return r;
}

std::unique_ptr<FileWriter> QtFileSystem::createForWriting(const std::string& path) {
    const QString p = toQ(path);
    if (QFileInfo(p).isDir()) return nullptr;
    auto w = std::make_unique<QtFileWriter>(p, flush_);
    if (!w->open()) return nullptr;
    return w;
}

bool QtFileSystem::folderExists(const std::string& path) {
    return !path.empty() && QFileInfo(toQ(path)).isDir();
}

std::string QtFileSystem::currentFolder() { return fromQ(QDir::currentPath()); }

bool QtFileSystem::entryExists(const std::string& path) { return entryExistsAt(path.c_str()); }

std::unique_ptr<FileWriter> QtFileSystem::createNewForWriting(const std::string& path) {
    const QString p = toQ(path);
    if (QFileInfo(p).isDir()) return nullptr;
    auto w = std::make_unique<QtNewFileWriter>(p, flush_);
    if (!w->open()) return nullptr;
    return w;
}

std::optional<std::uint64_t> QtFileSystem::fileSize(const std::string& path) {
    const QFileInfo info(toQ(path));
    if (!info.isFile()) return std::nullopt;
    return static_cast<std::uint64_t>(info.size());
}

std::optional<std::uint64_t> QtFileSystem::freeBytes(const std::string& folder) {
    const QStorageInfo disk(toQ(folder));
    if (!disk.isValid() || disk.bytesAvailable() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(disk.bytesAvailable());
}

}  // namespace qb::platform::qt
