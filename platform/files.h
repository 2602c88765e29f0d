#pragma once
// Files and folders as the node uses them: the plain files of a folder, files read from start
// to end a chunk at a time, and files written a chunk at a time that appear under their name
// only once they are complete.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folderwatch.h"

namespace qb::platform {

class FileReader {
public:
    virtual ~FileReader() = default;
    // True once every byte has been read; at once for an empty file.
    virtual bool atEnd() = 0;
    // The next bytes, at most maxBytes of them; empty optional when the read fails.
    virtual std::optional<std::string> read(std::size_t maxBytes) = 0;
    // The same, appended to out where it is built (a frame's room kept before it); false when
    // the read fails.
    virtual bool readInto(std::string& out, std::size_t maxBytes) {
        const auto bytes = read(maxBytes);
        if (bytes) out.append(*bytes);
        return bytes.has_value();
    }
    // The same, into the maxBytes of memory at into, which the caller owns (a frame's room
    // used before, so nothing is filled first); how many bytes came, none when the read fails.
    virtual std::optional<std::size_t> readIntoMemory(char* into, std::size_t maxBytes) {
        const auto bytes = read(maxBytes);
        if (!bytes) return std::nullopt;
        std::copy(bytes->begin(), bytes->end(), into);
        return bytes->size();
    }
};

class FileWriter {
public:
    // A writer dropped without commit discards what it wrote.
    virtual ~FileWriter() = default;
    // False when the bytes cannot be written. Bytes may be held back for a larger write, so a
    // failure may show only at a later write or at commit.
    virtual bool write(std::string_view bytes) = 0;
    // Puts the bytes written so far in place under the final path, replacing a file of that
    // name, once they are on disk. False when that fails; the final path is then as it was.
    virtual bool commit() = 0;
    // As commit, but the wait for the disk may pass while the node goes on: done gets commit's
    // answer from the event loop once the bytes are on disk and the file has its name, or at
    // once where that cannot be waited for apart. The writer is kept until done has run.
    virtual void commitThen(std::function<void(bool saved)> done) { done(commit()); }
    // Throws the written bytes away; the final path is untouched.
    virtual void discard() = 0;
    // Stops writing but keeps every byte written so far on disk, under the writer's own
    // hidden name beside the final path, for FileSystem::resumeWriting; the final path is
    // untouched. The path of what was kept; none when nothing could be kept (it is then thrown
    // away as by discard).
    virtual std::optional<std::string> setAside() {
        discard();
        return std::nullopt;
    }
};

// What a listing tells of a file beside its name.
struct FileFacts {
    std::uint64_t bytes = 0;
    std::optional<std::int64_t> modifiedSecs;  // seconds since 1970-01-01 UTC
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // The names of the plain files directly in folder: no sub-folders, no hidden or system
    // files, sorted by name without regard to case. A symbolic link is listed only when it
    // leads to a regular file in folder itself. Empty when the folder cannot be read.
    virtual std::vector<std::string> listFiles(const std::string& folder) = 0;
    // Null unless path names a regular file, or a symbolic link to a regular file in the same
    // folder, that can be opened. Never waits on a fifo or a device.
    virtual std::unique_ptr<FileReader> openForReading(const std::string& path) = 0;
    // Writes go to a new file of its own beside path until commit, which replaces the name
    // itself. Null when path holds anything but a regular file (a symbolic link of any kind
    // included), or when the file cannot be made.
    virtual std::unique_ptr<FileWriter> createForWriting(const std::string& path) = 0;

    // The same for the node's own record files, which people may keep as links to files
    // elsewhere: a symbolic link to a regular file anywhere is followed, and on commit the
    // file it leads to is replaced beside itself while the link stays. A link to anything
    // else is refused as above. Where there are no links, these are the calls above.
    virtual std::unique_ptr<FileReader> openForReadingThroughLink(const std::string& path) {
        return openForReading(path);
    }
    virtual std::unique_ptr<FileWriter> createForWritingThroughLink(const std::string& path) {
        return createForWriting(path);
    }
    virtual bool folderExists(const std::string& path) = 0;
    // The process's current folder.
    virtual std::string currentFolder() = 0;
    // True when anything at all has this name: a file, a folder, a fifo, a link, also one that
    // leads nowhere. A link is not followed.
    virtual bool entryExists(const std::string& path) = 0;
    // As createForWriting, but the commit never replaces anything: when something has taken
    // the path by then, the commit fails and leaves it as it is.
    virtual std::unique_ptr<FileWriter> createNewForWriting(const std::string& path) = 0;
    // The size in bytes of the file at path; none when unknown.
    virtual std::optional<std::uint64_t> fileSize(const std::string&) { return std::nullopt; }
    // Its size and when it was last written, in one look; none when it is no file.
    virtual std::optional<FileFacts> fileFacts(const std::string& path) {
        const auto bytes = fileSize(path);
        if (!bytes) return std::nullopt;
        return FileFacts{*bytes, std::nullopt};
    }
    // The bytes free for writing on the disk that holds folder; none when unknown.
    virtual std::optional<std::uint64_t> freeBytes(const std::string&) { return std::nullopt; }
    // Writes on after the first heldBytes of a file set aside (FileWriter::setAside), cutting
    // off anything beyond them; commit then gives it the name path, replacing a file there
    // (replace, as createForWriting) or only a free name (as createNewForWriting). Null when
    // partPath is not a regular file of at least heldBytes in the folder of path.
    virtual std::unique_ptr<FileWriter> resumeWriting(const std::string& partPath,
                                                      std::uint64_t heldBytes,
                                                      const std::string& path, bool replace) {
        (void)partPath, (void)heldBytes, (void)path, (void)replace;
        return nullptr;
    }
    // Removes a file set aside.
    virtual void removeSetAside(const std::string& partPath) { (void)partPath; }
    // Tells of changes to the folder's entries for as long as the watch lives; null where
    // the system tells none (the lists then follow the folder at their next refresh).
    virtual std::unique_ptr<FolderWatch> watchFolder(const std::string& folder) {
        (void)folder;
        return nullptr;
    }
};

// The order of listFiles: letters compare without regard to case; names equal that way keep
// a fixed order by their bytes.
inline void sortByNameIgnoringCase(std::vector<std::string>& names) {
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        const bool less =
            std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                         [&](char x, char y) { return fold(x) < fold(y); });
        const bool greater =
            std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                         [&](char x, char y) { return fold(x) < fold(y); });
        if (less != greater) return less;
        return a < b;
    });
}

}  // namespace qb::platform
