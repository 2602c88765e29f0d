#include "platform/qt/qtfilereader.h"

#include <fcntl.h>

#include <algorithm>

namespace qb::platform::qt {

bool QtFileReader::open() {
    // Unbuffered: the blocks read here are the buffer.
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    // Read from start to end once: the system may read ahead further.
    ::posix_fadvise(file_.handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

bool QtFileReader::atEnd() { return taken_ == block_.size() && file_.atEnd(); }

std::optional<std::string> QtFileReader::read(std::size_t maxBytes) {
    // A chunk is cut short only by the end of the file, never by the end of a block: the
    // receiver takes a short chunk for the last one.
    std::string out;
    out.reserve(maxBytes);
    while (out.size() < maxBytes) {
        if (taken_ == block_.size() && !refill()) return std::nullopt;
        if (block_.empty()) break;
        const std::size_t n = std::min(maxBytes - out.size(), block_.size() - taken_);
        out.append(block_, taken_, n);
        taken_ += n;
    }
    return out;
}

bool QtFileReader::refill() {
    block_.resize(readBlockBytes);
    taken_ = 0;
    const qint64 n = file_.read(block_.data(), static_cast<qint64>(block_.size()));
    block_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return n >= 0;
}

}  // namespace qb::platform::qt
