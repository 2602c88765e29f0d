#pragma once
// A file written a chunk at a time that takes its name only once it is whole and on disk.
// The bytes go to a SaveFile beside the final path, which is renamed over it on commit, so an
// unfinished file never takes the name.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/qt/backgroundflush.h"
#include "platform/qt/savefile.h"

namespace qb::platform::qt {

// Chunks are gathered to this size before they go to the system in one write: a download
// arrives 4 KiB at a time, and each write costs a system call.
constexpr std::size_t writeBlockBytes = 256 * 1024;
// Once this much more has gone to the system, a flush of it to disk that the system carries
// out on its own, while the node goes on: the flush before the file takes its name then finds
// little left to write, or to empty from the disk's own cache.
constexpr std::int64_t flushStepBytes = 4 * 1024 * 1024;

class QtFileWriter : public FileWriter {
public:
    // offset: the bytes the file holds already (a file resumed).
    QtFileWriter(std::unique_ptr<SaveFile> file, std::shared_ptr<BackgroundFlush> flush,
                 std::int64_t offset = 0)
        : file_(std::move(file)), flush_(std::move(flush)), written_(offset), flushedTo_(offset) {}
    QtFileWriter(const QtFileWriter&) = delete;
    QtFileWriter& operator=(const QtFileWriter&) = delete;
    ~QtFileWriter() override;

    // Gathers the bytes; false once any write to the system has failed.
    bool write(std::string_view bytes) override;
    // Writes what is gathered, flushes the data to disk, and only then renames. A failed
    // write or flush throws the file away and leaves the final path as it was.
    bool commit() override;
    void discard() override;
    // Writes what is gathered and keeps the file under its hidden name.
    std::optional<std::string> setAside() override;

private:
    // Hands the gathered bytes to the system; false when that fails.
    bool writeGathered();
    void flushOnTheWay();
    bool flushData();

    std::unique_ptr<SaveFile> file_;
    std::shared_ptr<BackgroundFlush> flush_;
    std::string gathered_;
    std::int64_t written_ = 0;    // bytes handed to the system
    std::int64_t flushedTo_ = 0;  // where the part not yet on its way to the disk begins
    bool failed_ = false;
    bool done_ = false;
};

}  // namespace qb::platform::qt
