#pragma once
// Giving a finished file its name only while nothing else has that name: the check and the
// move are one step of the system, so a file that appears in between is never replaced.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qb::platform {

// Moves the file at from to the name to. False, with from left where it is, when anything
// has the name to (a file, a folder, a link, also one that leads nowhere) or the move fails.
// The names are relative to the folders open as fromFolder and toFolder (AT_FDCWD for the
// current one).
inline bool renameWithoutReplacingAt(int fromFolder, const char* from, int toFolder,
                                     const char* to) {
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that kind of move: a second name, which only a free name takes,
    // and then the first name goes.
    if (::linkat(fromFolder, from, toFolder, to, 0) != 0) return false;
    ::unlinkat(fromFolder, from, 0);
    return true;
}

inline bool renameWithoutReplacing(const char* from, const char* to) {
    return renameWithoutReplacingAt(AT_FDCWD, from, AT_FDCWD, to);
}

// True when anything has the name path; a link is not followed.
inline bool entryExistsAt(const char* path) {
    struct ::stat st {};
    return ::lstat(path, &st) == 0;
}

}  // namespace qb::platform
