/*
 * Turns file requests into system calls and Qt queries, and hands back readers, writers and
 * watches that own what they opened. The public ways to open or create differ only in the link and
 * name rules they pass to the private open and create, so a change there reaches all of them.
 * Writers, new or resumed, share one background flush. A failed open, save or query gives a null
 * pointer or an empty optional.
 */
#include "platform/qt/qtfilesystem.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/qt/qtfilereader.h"
#include "platform/qt/qtfilewriter.h"
#include "platform/qt/qtfolderwatch.h"
#include "platform/qt/savefile.h"
#include "platform/renamenew.h"

namespace qb::platform::qt {

std::vector<std::string> QtFileSystem::listFiles(const std::string& folder) {
    // No dot files, no folders, sockets, fifos or devices, and no link out of the folder.
    auto names = regularFilesIn(folder);
    // A folder is read in no set order, so the names are sorted before they are handed out.
    sortByNameIgnoringCase(names);
    return names;
}

std::unique_ptr<FileReader> QtFileSystem::open(const std::string& path, Links links) {
    const int fd = openRegularFile(path, links);
    if (fd < 0) return nullptr;
    // The reader owns the descriptor from here and closes it when destroyed.
    return std::make_unique<QtFileReader>(fd);
}

std::unique_ptr<FileWriter> QtFileSystem::create(const std::string& path, Links links,
                                                 Taking taking) {
    auto file = SaveFile::create(path, links, taking);
    if (!file) return nullptr;
    return std::make_unique<QtFileWriter>(std::move(file), flush_);
}

std::unique_ptr<FileReader> QtFileSystem::openForReading(const std::string& path) {
    return open(path, Links::InFolder);
}

std::unique_ptr<FileWriter> QtFileSystem::createForWriting(const std::string& path) {
    return create(path, Links::Refuse, Taking::ReplacingAFile);
}

std::unique_ptr<FileReader> QtFileSystem::openForReadingThroughLink(const std::string& path) {
    return open(path, Links::ToRegularFile);
}

std::unique_ptr<FileWriter> QtFileSystem::createForWritingThroughLink(const std::string& path) {
    return create(path, Links::ToRegularFile, Taking::ReplacingAFile);
}

bool QtFileSystem::folderExists(const std::string& path) {
    // A link to a folder counts as a folder, because isDir follows links.
    return !path.empty() && QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).isDir();
}

std::string QtFileSystem::currentFolder() {
    return QFile::encodeName(QDir::currentPath()).toStdString();
}

bool QtFileSystem::entryExists(const std::string& path) { return entryExistsAt(path.c_str()); }

std::unique_ptr<FileWriter> QtFileSystem::createNewForWriting(const std::string& path) {
    return create(path, Links::Refuse, Taking::FreeNameOnly);
}

std::optional<std::uint64_t> QtFileSystem::fileSize(const std::string& path) {
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(path)));
    // isFile follows links too: a link to a file passes and gives its target's size, while a
    // folder or a broken link gives nothing.
    if (!info.isFile()) return std::nullopt;
    return static_cast<std::uint64_t>(info.size());
}

std::optional<FileFacts> QtFileSystem::fileFacts(const std::string& path) {
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!info.isFile()) return std::nullopt;
    FileFacts facts{static_cast<std::uint64_t>(info.size()), std::nullopt};
    const QDateTime written = info.lastModified();
    // Without a valid time the size is still told, and the time stays empty.
    if (written.isValid()) facts.modifiedSecs = written.toSecsSinceEpoch();
    return facts;
}

std::optional<std::uint64_t> QtFileSystem::freeBytes(const std::string& folder) {
    // Asked before every download: the system's own answer for the folder, without reading the
    // table of every mounted disk as QStorageInfo does.
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) return std::nullopt;
    // Counts only the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // give 4096000 bytes. The cast comes first so that the product is made in 64 bits.
    return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

std::unique_ptr<FileWriter> QtFileSystem::resumeWriting(const std::string& partPath,
                                                        std::uint64_t heldBytes,
                                                        const std::string& path, bool replace) {
    auto file = SaveFile::resume(partPath, heldBytes, path, Links::Refuse,
                                 replace ? Taking::ReplacingAFile : Taking::FreeNameOnly);
    if (!file) return nullptr;
    // The writer counts on from the bytes held: with 10 MiB there already, its first flush on the
    // way comes at 14 MiB.
    return std::make_unique<QtFileWriter>(std::move(file), flush_,
                                          static_cast<std::int64_t>(heldBytes));
}

void QtFileSystem::removeSetAside(const std::string& partPath) {
    // rfind from position 0 matches only at the start of the name; a file of any other name is
    // left alone. A failed unlink goes unreported.
    if (nameOf(partPath).rfind(SaveFile::tempPrefix, 0) == 0) ::unlink(partPath.c_str());
}

std::unique_ptr<FolderWatch> QtFileSystem::watchFolder(const std::string& folder) {
    auto watch = std::make_unique<QtFolderWatch>(folder);
    if (!watch->watching()) return nullptr;
    return watch;
}

}  // namespace qb::platform::qt
