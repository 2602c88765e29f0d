#include "platform/qt/qtfilewriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qb::platform::qt {

QtFileWriter::~QtFileWriter() {
    discard();
    if (flush_) flush_->forget(this);
}

bool QtFileWriter::write(std::string_view bytes) {
    if (done_ || failed_) return false;
    if (gathered_.capacity() < writeBlockBytes) gathered_.reserve(writeBlockBytes);
    // Whole blocks only, so that every write starts and ends on a page: a page whose way to
    // the disk has begun is never written again.
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), writeBlockBytes - gathered_.size());
        gathered_.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (gathered_.size() == writeBlockBytes && !writeGathered()) return false;
    }
    return true;
}

bool QtFileWriter::writeGathered() {
    if (gathered_.empty()) return !failed_;
    const char* at = gathered_.data();
    std::size_t left = gathered_.size();
    while (left > 0 && !failed_) {
        const ssize_t n = ::write(file_->fd(), at, left);
        if (n > 0) {
            at += n;
            left -= static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            failed_ = true;
        }
    }
    const auto size = static_cast<std::int64_t>(gathered_.size());
    gathered_.clear();
    if (failed_) return false;
    written_ += size;
    if (written_ - flushedTo_ >= flushStepBytes) flushOnTheWay();
    return true;
}

void QtFileWriter::flushOnTheWay() {
    // When the system cannot take a flush now, at least the writing is started, without
    // waiting for it; a failure of either shows in the flush at the end.
    if (!flush_ || !flush_->start(file_->fd(), this))
        ::sync_file_range(file_->fd(), flushedTo_, written_ - flushedTo_, SYNC_FILE_RANGE_WRITE);
    flushedTo_ = written_;
}

bool QtFileWriter::flushData() {
    const int fd = file_->fd();
    if (fd < 0) return false;
    // The data and the size needed to read it back, before the name points at them.
    int result = 0;
    do {
        result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool QtFileWriter::commit() {
    if (done_) return false;
    if (!writeGathered() || !flushData()) {
        discard();
        return false;
    }
    done_ = true;
    return file_->commit();
}

std::optional<std::string> QtFileWriter::setAside() {
    if (done_) return std::nullopt;
    if (!writeGathered()) {
        discard();
        return std::nullopt;
    }
    done_ = true;
    return file_->setAside();
}

void QtFileWriter::discard() {
    if (done_) return;
    done_ = true;
    gathered_.clear();
    file_->discard();
}

}  // namespace qb::platform::qt
