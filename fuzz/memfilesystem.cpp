/*
 * Holds files as a map from full path to bytes, beside a set of folders that must be registered
 * before a writer can be opened in them. A writer collects its bytes privately and puts them in
 * the map only at commit, while a reader works on a copy taken at opening. Requests to write and
 * successful commits are listed separately.
 */
#include "fuzz/memfilesystem.h"

#include <algorithm>

namespace qb::fuzz {

namespace {

class MemReader : public platform::FileReader {
public:
    explicit MemReader(std::string bytes) : bytes_(std::move(bytes)) {}
    bool atEnd() override { return at_ >= bytes_.size(); }
    std::optional<std::string> read(std::size_t maxBytes) override {
        // at_ never passes the size, where substr still gives an empty string: 10 bytes read 4 at
        // a time come as 4, 4, 2, then nothing.
        const std::string part = bytes_.substr(at_, maxBytes);
        at_ += part.size();
        return part;
    }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

}  // namespace

// Stands outside the unnamed namespace because the friend declaration in MemFileSystem names
// qb::fuzz::MemWriter.
class MemWriter : public platform::FileWriter {
public:
    MemWriter(MemFileSystem& fs, std::string path, bool replace)
        : fs_(fs), path_(std::move(path)), replace_(replace) {}
    bool write(std::string_view bytes) override {
        if (done_) return false;
        bytes_.append(bytes);
        return true;
    }
    bool commit() override {
        if (done_) return false;
        // Set before the tests, so a refused commit is final too. Existence is tested now, not at
        // opening: of two createNewForWriting writers for one path, the first to commit wins.
        done_ = true;
        if (fs_.folders_.count(path_) || (!replace_ && fs_.entryExists(path_))) return false;
        fs_.files_[path_] = std::move(bytes_);
        fs_.committed_.push_back(path_);
        return true;
    }
    void discard() override { done_ = true; }

private:
    MemFileSystem& fs_;
    std::string path_;
    std::string bytes_;
    bool replace_;
    bool done_ = false;
};

std::string MemFileSystem::folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::vector<std::string> MemFileSystem::listFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& [path, bytes] : files_) {
        if (folderOf(path) != folder) continue;
        const std::string name = path.substr(folder.size() + 1);
        if (!name.empty() && name[0] != '.') names.push_back(name);
    }
    platform::sortByNameIgnoringCase(names);
    return names;
}

std::unique_ptr<platform::FileReader> MemFileSystem::openForReading(const std::string& path) {
    const auto it = files_.find(path);
    if (it == files_.end()) return nullptr;
    return std::make_unique<MemReader>(it->second);
}

std::unique_ptr<platform::FileWriter> MemFileSystem::createForWriting(const std::string& path) {
    return writer(path, true);
}

std::unique_ptr<platform::FileWriter> MemFileSystem::createNewForWriting(const std::string& path) {
    return writer(path, false);
}

std::unique_ptr<platform::FileWriter> MemFileSystem::writer(const std::string& path, bool replace) {
    // Listed before the checks, so refused requests count as asked.
    asked_.push_back(path);
    if (folders_.count(path) || !folders_.count(folderOf(path))) return nullptr;
    return std::make_unique<MemWriter>(*this, path, replace);
}

}  // namespace qb::fuzz
