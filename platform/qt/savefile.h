#pragma once
// The file a save writes until it is whole: a new file under a hidden name of its own beside
// the name it is to replace, made with an exclusive create so that it is never a file or a
// link somebody placed there. Commit renames it over the name in its folder, which replaces
// the name itself and never what a link there leads to (or, for a new file, only takes a name
// that nothing holds); every other end removes it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/qt/folderentries.h"

namespace qb::platform::qt {

// What the commit may find under the name.
enum class Taking {
    ReplacingAFile,  // nothing, or a regular file, which is replaced
    FreeNameOnly,    // nothing: whatever took the name meanwhile stays, and the commit fails
};

class SaveFile {
public:
    // links: Links::Refuse or Links::ToRegularFile, what may stand under path besides a
    // regular file or nothing; with Taking::FreeNameOnly nothing at all may. Null when
    // something else stands there, or the file cannot be made.
    static std::unique_ptr<SaveFile> create(const std::string& path, Links links,
                                            Taking taking = Taking::ReplacingAFile);
    // Writes on at the end of the first heldBytes of a file that setAside kept at partPath,
    // beside path (what follows them is cut off); the rest as create. Null when partPath is no
    // such file.
    static std::unique_ptr<SaveFile> resume(const std::string& partPath, std::uint64_t heldBytes,
                                            const std::string& path, Links links,
                                            Taking taking = Taking::ReplacingAFile);
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;
    ~SaveFile();

    // Open for writing until commit or discard; -1 after.
    int fd() const { return fd_; }
    // Closes the file and renames it over the name, if that still holds what the save may
    // take. The caller has flushed the data. On failure the file is removed, the name
    // untouched.
    bool commit();
    void discard();
    // Closes the file and leaves it under its hidden name, for resume; its path. None when
    // the close fails: the file is removed then.
    std::optional<std::string> setAside();

    // How the hidden name of a file being written begins.
    static constexpr const char* tempPrefix = ".qbsave-";
    // Tries at a free hidden name before the save gives up.
    static constexpr int tempNameTriesMax = 16;

private:
    SaveFile(int folder, std::string folderPath, std::string name, std::string temp, int fd,
             Taking taking)
        : folder_(folder),
          folderPath_(std::move(folderPath)),
          name_(std::move(name)),
          temp_(std::move(temp)),
          fd_(fd),
          taking_(taking) {}
    void close();

    int folder_;              // the folder of the name replaced, open as a path only
    std::string folderPath_;  // its path
    std::string name_;        // the name replaced in it
    std::string temp_;        // the file being written in it
    int fd_;
    Taking taking_;
};

}  // namespace qb::platform::qt
