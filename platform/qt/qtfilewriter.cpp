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

bool QtFileWriter::open() {
    // Unbuffered: the chunks are gathered here into larger writes.
    return file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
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
    const auto size = static_cast<qint64>(gathered_.size());
    if (file_.write(gathered_.data(), size) != size) failed_ = true;
    gathered_.clear();
    if (failed_) return false;
    written_ += size;
    if (written_ - flushedTo_ >= flushStepBytes) flushOnTheWay();
    return true;
}

void QtFileWriter::flushOnTheWay() {
    // When the system cannot take a flush now, at least the writing is started, without
    // waiting for it; a failure of either shows in the flush at the end.
    if (!flush_ || !flush_->start(file_.handle(), this))
        ::sync_file_range(file_.handle(), flushedTo_, written_ - flushedTo_, SYNC_FILE_RANGE_WRITE);
    flushedTo_ = written_;
}

bool QtFileWriter::flushData() {
    const int fd = file_.handle();
    if (fd < 0) return false;
    // The data and the size needed to read it back, before the name points at them. QSaveFile
    // flushes as well, but renames even after a failed flush.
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
    return file_.commit();
}

void QtFileWriter::discard() {
    if (done_) return;
    done_ = true;
    gathered_.clear();
    file_.cancelWriting();
    file_.commit();  // after cancelWriting this only removes the file beside the path
}

}  // namespace qb::platform::qt
