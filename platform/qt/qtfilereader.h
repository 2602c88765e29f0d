#pragma once
// A file read from start to end a chunk at a time, in larger reads than the chunks.

#include <QFile>
#include <QString>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/files.h"

namespace qb::platform::qt {

// Bytes read from the system at once; the chunks are handed out of them.
constexpr std::size_t readBlockBytes = 256 * 1024;

class QtFileReader : public FileReader {
public:
    explicit QtFileReader(const QString& path) : file_(path) {}
    bool open();
    bool atEnd() override;
    std::optional<std::string> read(std::size_t maxBytes) override;

private:
    // Reads the next block; empty at the end of the file, false when the read fails.
    bool refill();

    QFile file_;
    std::string block_;
    std::size_t taken_ = 0;  // bytes of block_ already handed out
};

}  // namespace qb::platform::qt
