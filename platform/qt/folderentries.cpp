/*
 * Decides what a path stands for before anything is opened or listed. regularFileAt looks at the
 * entry itself without following it, then resolves a link only as far as the Links value allows.
 * openRegularFile opens the path that comes back and checks the type again on the descriptor;
 * regularFilesIn asks regularFileAt just about the links it meets. Nothing is remembered between
 * calls, so an answer describes the entry only at the moment of asking.
 */
#include "platform/qt/folderentries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace qb::platform::qt {

namespace {

// realpath allocates its result with malloc, hence the free; a missing file or a dangling link
// gives nullopt.
std::optional<std::string> realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

bool isRegular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // "/a" gives "/" rather than an empty string, while "/a/b" gives "/a".
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> regularFileAt(const std::string& path, Links links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISLNK(st.st_mode)) return S_ISREG(st.st_mode) ? std::optional(path) : std::nullopt;
    if (links == Links::Refuse) return std::nullopt;
    const auto real = realPath(path);
    if (!real || !isRegular(*real)) return std::nullopt;
    if (links == Links::InFolder) {
        const auto folder = realPath(folderOf(path));
        // Both sides are resolved, so a folder itself reached through a link still matches: with
        // /d leading to /data, the link /d/x to /data/y compares /data with /data. A target
        // /data/s/y is refused, its folder being /data/s.
        if (!folder || folderOf(*real) != *folder) return std::nullopt;
    }
    return real;
}

int openRegularFile(const std::string& path, Links links) {
    const auto file = regularFileAt(path, links);
    if (!file) return -1;
    // The real path has no link in its last part, and O_NOFOLLOW keeps it so; O_NONBLOCK
    // keeps the open from waiting, should a fifo have taken the name meanwhile.
    const int fd = ::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking mode served the open alone; if it cannot be cleared, the descriptor is returned
    // all the same.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::vector<std::string> regularFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    const auto closeDir = [](DIR* d) { ::closedir(d); };
    std::unique_ptr<DIR, decltype(closeDir)> dir(::opendir(folder.c_str()), closeDir);
    if (!dir) return names;
    const int fd = ::dirfd(dir.get());
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;  // hidden, and "." and ".."
        struct stat st {};
        // Looked up relative to the open folder; an entry removed since readdir named it is
        // skipped.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) ||
            (S_ISLNK(st.st_mode) && regularFileAt(folder + "/" + name, Links::InFolder)))
            names.push_back(name);
    }
    return names;
}

}  // namespace qb::platform::qt
