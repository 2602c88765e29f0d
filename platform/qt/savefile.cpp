#include "platform/qt/savefile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/renamenew.h"

namespace qb::platform::qt {

namespace {

// Hidden, so that no listing shows a file being saved.
std::string tempName() {
    std::uint64_t r = 0;
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
        r ^= static_cast<std::uint64_t>(::getpid()) << 32 ^ reinterpret_cast<std::uintptr_t>(&r);
    char name[32];
    std::snprintf(name, sizeof name, "%s%016llx", SaveFile::tempPrefix,
                  static_cast<unsigned long long>(r));
    return name;
}

// Whether the name in folder may be replaced: nothing there, or a regular file.
bool replaceable(int folder, const std::string& name, struct stat& st) {
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return S_ISREG(st.st_mode);
    return errno == ENOENT;
}

// Where a save of path goes: its folder, open as a path only, and the name in it.
struct Place {
    int folder = -1;
    std::string folderPath;
    std::string name;
    bool exists = false;
    mode_t mode = 0666;  // of the file it replaces
};

std::optional<Place> placeOf(const std::string& path, Links links, Taking taking) {
    std::string target = path;
    struct stat st {};
    Place place;
    place.exists = ::lstat(path.c_str(), &st) == 0;
    if (place.exists && taking == Taking::FreeNameOnly) return std::nullopt;
    if (place.exists) {
        const auto file = regularFileAt(path, links);
        if (!file || ::stat(file->c_str(), &st) != 0) return std::nullopt;
        target = *file;
        place.mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return std::nullopt;
    }
    place.name = nameOf(target);
    if (place.name.empty() || place.name == "." || place.name == "..") return std::nullopt;
    place.folderPath = folderOf(target);
    place.folder = ::open(place.folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (place.folder < 0) return std::nullopt;
    return place;
}

}  // namespace

std::unique_ptr<SaveFile> SaveFile::create(const std::string& path, Links links, Taking taking) {
    auto place = placeOf(path, links, taking);
    if (!place) return nullptr;
    // The new file keeps the permissions of the one it replaces.
    for (int tries = 0; tries < tempNameTriesMax; ++tries) {
        std::string temp = tempName();
        const int fd = ::openat(place->folder, temp.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, place->mode);
        if (fd >= 0) {
            if (place->exists) ::fchmod(fd, place->mode);
            return std::unique_ptr<SaveFile>(new SaveFile(
                place->folder, place->folderPath, place->name, std::move(temp), fd, taking));
        }
        if (errno != EEXIST) break;
    }
    ::close(place->folder);
    return nullptr;
}

std::unique_ptr<SaveFile> SaveFile::resume(const std::string& partPath, std::uint64_t heldBytes,
                                           const std::string& path, Links links, Taking taking) {
    auto place = placeOf(path, links, taking);
    if (!place) return nullptr;
    // Only a file set aside beside the name, as create made it: never one through a link.
    const std::string temp = nameOf(partPath);
    int fd = -1;
    struct stat st {};
    if (folderOf(partPath) == place->folderPath && temp.rfind(tempPrefix, 0) == 0)
        fd = ::openat(place->folder, temp.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    const auto held = static_cast<off_t>(heldBytes);
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= held &&
        ::ftruncate(fd, held) == 0 && ::lseek(fd, held, SEEK_SET) == held)
        return std::unique_ptr<SaveFile>(
            new SaveFile(place->folder, place->folderPath, place->name, temp, fd, taking));
    if (fd >= 0) ::close(fd);
    ::close(place->folder);
    return nullptr;
}

SaveFile::~SaveFile() { discard(); }

bool SaveFile::commit() {
    if (fd_ < 0) return false;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    // The name may have changed while the file was written: a link, a fifo or a folder that
    // took it meanwhile is left as it is, and so is anything for a new file.
    struct stat st {};
    bool done = false;
    if (closed && taking_ == Taking::FreeNameOnly)
        done = renameWithoutReplacingAt(folder_, temp_.c_str(), folder_, name_.c_str());
    else if (closed && replaceable(folder_, name_, st))
        done = ::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) == 0;
    if (!done) ::unlinkat(folder_, temp_.c_str(), 0);
    close();
    return done;
}

void SaveFile::discard() {
    if (folder_ < 0) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlinkat(folder_, temp_.c_str(), 0);
    close();
}

std::optional<std::string> SaveFile::setAside() {
    if (fd_ < 0) return std::nullopt;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!closed) {
        ::unlinkat(folder_, temp_.c_str(), 0);
        close();
        return std::nullopt;
    }
    close();
    return folderPath_ + "/" + temp_;
}

void SaveFile::close() {
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}

}  // namespace qb::platform::qt
