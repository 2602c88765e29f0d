#pragma once
// What the node may take under a name in a folder: a regular file, or a symbolic link to one
// only where the caller says so. Every read, listing and save of the Qt platform asks here, so
// that no link leads a read or a write out of its folder, and no open waits on a fifo.

#include <optional>
#include <string>
#include <vector>

namespace qb::platform::qt {

enum class Links {
    Refuse,         // a link under the name is something other than a regular file
    InFolder,       // a link to a regular file in the name's own folder is taken
    ToRegularFile,  // a link to a regular file anywhere is taken
};

// The regular file that path stands for under links: path itself, or the real path of the
// file a link taken leads to. Empty when path holds anything else, or nothing.
std::optional<std::string> regularFileAt(const std::string& path, Links links);

// The folder part of path ("." for a bare name) and the name in it.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

// A descriptor open for reading on the regular file path stands for, or -1. The type is
// checked on the descriptor itself, so the entry cannot be swapped for a fifo or a device
// between the check and the open.
int openRegularFile(const std::string& path, Links links);

// The regular files directly in folder and the links to regular files in folder itself, with
// no hidden names; in the order the system gives them.
std::vector<std::string> regularFilesIn(const std::string& folder);

}  // namespace qb::platform::qt
