#include "platform/qt/savefile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/renamenew.h"

namespace qb::platform::qt {

namespace {

// Hidden, so that no listing shows a file being saved.
std::string tempName() {
    std::uint64_t r = 0;
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
        r ^= static_cast<std::uint64_t>(::getpid()) << 32 ^ reinterpret_cast<std::uintptr_t>(&r);
    char name[32];
    std::snprintf(name, sizeof name, ".qbsave-%016llx", static_cast<unsigned long long>(r));
    return name;
}

// Whether the name in folder may be replaced: nothing there, or a regular file.
bool replaceable(int folder, const std::string& name, struct stat& st) {
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return S_ISREG(st.st_mode);
    return errno == ENOENT;
}

}  // namespace

std::unique_ptr<SaveFile> SaveFile::create(const std::string& path, Links links, Taking taking) {
    std::string target = path;
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && taking == Taking::FreeNameOnly) return nullptr;
    if (exists) {
        const auto file = regularFileAt(path, links);
        if (!file || ::stat(file->c_str(), &st) != 0) return nullptr;
        target = *file;
    } else if (errno != ENOENT) {
        return nullptr;
    }
    const std::string name = nameOf(target);
    if (name.empty() || name == "." || name == "..") return nullptr;
    const int folder = ::open(folderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return nullptr;
    // The new file keeps the permissions of the one it replaces.
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    for (int tries = 0; tries < tempNameTriesMax; ++tries) {
        std::string temp = tempName();
        const int fd = ::openat(folder, temp.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            if (exists) ::fchmod(fd, mode);
            return std::unique_ptr<SaveFile>(
                new SaveFile(folder, name, std::move(temp), fd, taking));
        }
        if (errno != EEXIST) break;
    }
    ::close(folder);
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

void SaveFile::close() {
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}

}  // namespace qb::platform::qt
