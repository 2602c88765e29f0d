/*
 * Works on real files through std::filesystem and reports failures mostly by null, nullopt or
 * false. A file being written lives under a hidden name beside its target and takes the target's
 * name only on commit, so the target never shows half-written content. A writer ends once, by
 * commit, setAside or discard. The path that setAside returns can later go to resumeWriting, which
 * writes on after the held bytes, or to removeSetAside, which deletes it. All new writers of one
 * StdFileSystem draw their hidden names from its one counter.
 */
#include "sim/platform/stdfilesystem.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/renamenew.h"

namespace qb::sim {

namespace fs = std::filesystem;

namespace {

class StdReader : public platform::FileReader {
public:
    explicit StdReader(const fs::path& p) : in_(p, std::ios::binary) {}
    bool ok() const { return in_.is_open(); }
    bool atEnd() override { return in_.peek() == std::ifstream::traits_type::eof(); }
    // At the end of the file this returns an empty string; nullopt means a read error only. With
    // 30 bytes left and maxBytes 100, gcount() is 30 and the result shrinks to 30.
    std::optional<std::string> read(std::size_t maxBytes) override {
        std::string out(maxBytes, '\0');
        in_.read(out.data(), static_cast<std::streamsize>(maxBytes));
        if (in_.bad()) return std::nullopt;
        out.resize(static_cast<std::size_t>(in_.gcount()));
        // A short read sets eofbit and failbit. Left set, they would make later reads fail at
        // once, even after the file has grown.
        in_.clear(in_.rdstate() & ~std::ios::failbit & ~std::ios::eofbit);
        return out;
    }

private:
    std::ifstream in_;
};

// Hidden (a leading dot) so that a listing of the folder never shows it.
fs::path besidePath(const fs::path& final, unsigned& counter) {
    // For a.bin the first try is .a.bin.part1 in the same folder, so the later rename stays within
    // one folder. Names already on disk, such as parts set aside, are passed over.
    for (;;) {
        std::string name = ".";
        name += final.filename().string();
        name += ".part";
        name += std::to_string(++counter);
        fs::path p = final.parent_path() / name;
        std::error_code ec;
        if (!fs::exists(p, ec)) return p;
    }
}

// The first of commit, setAside and discard sets done_ and settles the file's fate; after it write
// and commit return false, setAside returns nullopt and discard does nothing.
class StdWriter : public platform::FileWriter {
public:
    // final_ must stay declared before temp_: besidePath reads the member, and the parameter has
    // been moved from by then.
    StdWriter(fs::path final, unsigned& counter, bool replace)
        : final_(std::move(final)), temp_(besidePath(final_, counter)), replace_(replace) {
        out_.open(temp_, std::ios::binary | std::ios::trunc);
    }
    // Writes on at the end of a file set aside.
    StdWriter(fs::path final, fs::path part, bool replace)
        : final_(std::move(final)), temp_(std::move(part)), replace_(replace) {
        out_.open(temp_, std::ios::binary | std::ios::app);
    }
    // A writer dropped without commit or setAside takes its hidden file with it.
    ~StdWriter() override { discard(); }
    bool ok() const { return out_.is_open(); }
    bool write(std::string_view bytes) override {
        if (done_) return false;
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out_);
    }
    bool commit() override {
        if (done_) return false;
        done_ = true;
        // Closing flushes the buffer, so a full disk may show only here; fail() has to be asked
        // after it and before the rename.
        out_.close();
        std::error_code ec;
        if (!out_.fail() && replace_) fs::rename(temp_, final_, ec);
        // Whatever the cause of a failed rename, ec becomes file_exists; below it only counts
        // whether ec is set.
        if (!out_.fail() && !replace_ &&
            !platform::renameWithoutReplacing(temp_.c_str(), final_.c_str()))
            ec = std::make_error_code(std::errc::file_exists);
        if (out_.fail() || ec) {
            fs::remove(temp_, ec);
            return false;
        }
        return true;
    }
    std::optional<std::string> setAside() override {
        if (done_) return std::nullopt;
        done_ = true;
        out_.close();
        if (!out_.fail()) return temp_.string();
        std::error_code ec;
        fs::remove(temp_, ec);
        return std::nullopt;
    }
    void discard() override {
        if (done_) return;
        done_ = true;
        out_.close();
        std::error_code ec;
        fs::remove(temp_, ec);
    }

private:
    fs::path final_;
    fs::path temp_;
    std::ofstream out_;
    bool replace_;
    bool done_ = false;
};

}  // namespace

std::vector<std::string> StdFileSystem::listFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // An error ends the loop and the names found so far are returned; a folder that cannot be
    // opened gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc)) continue;
        names.push_back(name);
    }
    platform::sortByNameIgnoringCase(names);
    return names;
}

std::unique_ptr<platform::FileReader> StdFileSystem::openForReading(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return nullptr;
    auto r = std::make_unique<StdReader>(path);
    if (!r->ok()) return nullptr;
    return r;
}

std::unique_ptr<platform::FileWriter> StdFileSystem::createForWriting(const std::string& path) {
    return writer(path, true);
}

std::unique_ptr<platform::FileWriter> StdFileSystem::createNewForWriting(const std::string& path) {
    return writer(path, false);
}

std::unique_ptr<platform::FileWriter> StdFileSystem::writer(const std::string& path, bool replace) {
    std::error_code ec;
    const fs::path p(path);
    // A bare name such as a.bin has an empty parent path, which is_directory would refuse.
    const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
    if (fs::is_directory(p, ec) || !fs::is_directory(parent, ec)) return nullptr;
    auto w = std::make_unique<StdWriter>(p, tempCounter_, replace);
    if (!w->ok()) return nullptr;
    return w;
}

std::unique_ptr<platform::FileWriter> StdFileSystem::resumeWriting(const std::string& partPath,
                                                                   std::uint64_t heldBytes,
                                                                   const std::string& path,
                                                                   bool replace) {
    std::error_code ec;
    const fs::path part(partPath), p(path);
    // file_size reports an error as the largest possible number, which would pass the size test,
    // so ec is checked after it.
    if (part.parent_path() != p.parent_path() || !fs::is_regular_file(part, ec) ||
        fs::file_size(part, ec) < heldBytes || ec)
        return nullptr;
    // The writer appends, so bytes beyond heldBytes must go first: with 1500 on disk and 1000
    // held, the next write lands at offset 1000.
    fs::resize_file(part, heldBytes, ec);
    if (ec) return nullptr;
    auto w = std::make_unique<StdWriter>(p, part, replace);
    if (!w->ok()) return nullptr;
    return w;
}

void StdFileSystem::removeSetAside(const std::string& partPath) {
    std::error_code ec;
    fs::remove(partPath, ec);
}

bool StdFileSystem::entryExists(const std::string& path) {
    return platform::entryExistsAt(path.c_str());
}

bool StdFileSystem::folderExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

std::optional<std::uint64_t> StdFileSystem::fileSize(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return n;
}

std::optional<platform::FileFacts> StdFileSystem::fileFacts(const std::string& path) {
    struct stat info {};
    // One stat call yields type, size and time together, so they describe the same file.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return platform::FileFacts{static_cast<std::uint64_t>(info.st_size),
                               static_cast<std::int64_t>(info.st_mtime)};
}

std::optional<std::uint64_t> StdFileSystem::freeBytes(const std::string& folder) {
    std::error_code ec;
    const auto space = std::filesystem::space(folder, ec);
    // Without a real figure the cap alone answers, or nullopt when none is set.
    if (ec) return freeBytesCap;
    // The cap can only lower the figure: a cap of 1000 gives 1000 with 5000 free, and 600 with 600
    // free.
    return freeBytesCap ? std::min<std::uint64_t>(*freeBytesCap, space.available) : space.available;
}

}  // namespace qb::sim
