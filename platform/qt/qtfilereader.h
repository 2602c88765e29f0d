#pragma once
// A file read from start to end a chunk at a time, in larger reads than the chunks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace qb::platform::qt {

// Bytes read from the system at once; the chunks are handed out of them.
constexpr std::size_t readBlockBytes = 256 * 1024;

class QtFileReader : public FileReader {
public:
    // Takes over fd, open for reading on a regular file.
    explicit QtFileReader(int fd);
    QtFileReader(const QtFileReader&) = delete;
    QtFileReader& operator=(const QtFileReader&) = delete;
    ~QtFileReader() override;
    bool atEnd() override;
    std::optional<std::string> read(std::size_t maxBytes) override;
    bool readInto(std::string& out, std::size_t maxBytes) override;
    std::optional<std::size_t> readIntoMemory(char* into, std::size_t maxBytes) override;

private:
    // Reads the next block; empty at the end of the file, false when the read fails.
    bool refill();

    int fd_;
    std::int64_t readTo_ = 0;  // bytes read from the file so far
    std::string block_;
    std::size_t taken_ = 0;  // bytes of block_ already handed out
};

}  // namespace qb::platform::qt
