#include "platform/qt/qtfilesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qb::platform::qt {

namespace {

// Paths are the host's own bytes; Qt decodes them the way the file system does.
QString toQ(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string fromQ(const QString& path) { return QFile::encodeName(path).toStdString(); }

class QtReader : public FileReader {
public:
    explicit QtReader(const QString& path) : file_(path) {}
    bool open() { return file_.open(QIODevice::ReadOnly); }
    bool atEnd() override { return file_.atEnd(); }
    std::optional<std::string> read(std::size_t maxBytes) override {
        std::string out(maxBytes, '\0');
        const qint64 n = file_.read(out.data(), static_cast<qint64>(maxBytes));
        if (n < 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(n));
        return out;
    }

private:
    QFile file_;
};

// QSaveFile writes beside the final path (an unnamed file where the system offers one) and
// renames over it on commit, so an unfinished file never takes the name.
class QtWriter : public FileWriter {
public:
    explicit QtWriter(const QString& path) : file_(path) {}
    bool open() { return file_.open(QIODevice::WriteOnly); }
    bool write(std::string_view bytes) override {
        if (done_) return false;
        const qint64 n = file_.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return n == static_cast<qint64>(bytes.size());
    }
    bool commit() override {
        if (done_) return false;
        done_ = true;
        return file_.commit();
    }
    void discard() override {
        if (done_) return;
        done_ = true;
        file_.cancelWriting();
        file_.commit();  // after cancelWriting this only removes the file beside the path
    }
    ~QtWriter() override { discard(); }

private:
    QSaveFile file_;
    bool done_ = false;
};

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
    auto r = std::make_unique<QtReader>(p);
    if (!r->open()) return nullptr;
    return r;
}

std::unique_ptr<FileWriter> QtFileSystem::createForWriting(const std::string& path) {
    const QString p = toQ(path);
    if (QFileInfo(p).isDir()) return nullptr;
    auto w = std::make_unique<QtWriter>(p);
    if (!w->open()) return nullptr;
    return w;
}

bool QtFileSystem::folderExists(const std::string& path) {
    return !path.empty() && QFileInfo(toQ(path)).isDir();
}

std::string QtFileSystem::currentFolder() { return fromQ(QDir::currentPath()); }

}  // namespace qb::platform::qt
