#include "platform/qt/qtfilereader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qb::platform::qt {

QtFileReader::QtFileReader(int fd) : fd_(fd) {
    // Read from start to end once: the system may read ahead further.
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

QtFileReader::~QtFileReader() { ::close(fd_); }

bool QtFileReader::atEnd() {
    if (taken_ != block_.size()) return false;
    struct stat st {};
    return ::fstat(fd_, &st) != 0 || st.st_size <= readTo_;
}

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

bool QtFileReader::readInto(std::string& out, std::size_t maxBytes) {
    const std::size_t start = out.size();
    out.resize(start + maxBytes);
    const auto got = readIntoMemory(out.data() + start, maxBytes);
    out.resize(start + got.value_or(0));
    return got.has_value();
}

std::optional<std::size_t> QtFileReader::readIntoMemory(char* into, std::size_t maxBytes) {
    // What the last block holds goes first; the rest comes from the file straight into the
    // memory given, with no block between.
    const std::size_t held = std::min(maxBytes, block_.size() - taken_);
    std::copy_n(block_.data() + taken_, held, into);
    taken_ += held;
    std::size_t got = held;
    while (got < maxBytes) {
        const ssize_t n = ::read(fd_, into + got, maxBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        readTo_ += n;
    }
    return got;
}

bool QtFileReader::refill() {
    block_.resize(readBlockBytes);
    taken_ = 0;
    ssize_t n = 0;
    do {
        n = ::read(fd_, block_.data(), block_.size());
    } while (n < 0 && errno == EINTR);
    block_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0) readTo_ += n;
    return n >= 0;
}

}  // namespace qb::platform::qt
