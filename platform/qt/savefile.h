#pragma once
// The file a save writes until it is whole: a new file under a hidden name of its own beside
// the name it is to replace, made with an exclusive create so that it is never a file or a
// link somebody placed there. Commit renames it over the name in its folder, which replaces
// the name itself and never what a link there leads to; every other end removes it.

#include <memory>
#include <string>

#include "platform/qt/folderentries.h"

namespace qb::platform::qt {

class SaveFile {
public:
    // Links::Refuse or Links::ToRegularFile: what may stand under path besides a regular file
    // or nothing. Null when something else stands there, or the file cannot be made.
    static std::unique_ptr<SaveFile> create(const std::string& path, Links links);
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;
    ~SaveFile();

    // Open for writing until commit or discard; -1 after.
    int fd() const { return fd_; }
    // Closes the file and renames it over the name, if that still holds a regular file or
    // nothing. The caller has flushed the data. On failure the file is removed, the name
    // untouched.
    bool commit();
    void discard();

    // Tries at a free hidden name before the save gives up.
    static constexpr int tempNameTriesMax = 16;

private:
    SaveFile(int folder, std::string name, std::string temp, int fd)
        : folder_(folder), name_(std::move(name)), temp_(std::move(temp)), fd_(fd) {}
    void close();

    int folder_;        // the folder of the name replaced, open as a path only
    std::string name_;  // the name replaced in it
    std::string temp_;  // the file being written in it
    int fd_;
};

}  // namespace qb::platform::qt
