/*
 * Gathers the bytes of descriptor 0 in a buffer and hands them on line by line whenever the
 * notifier reports input.
 */
#include "stdinlines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qb::e2e {

StdinLines::StdinLines(std::function<void(const std::string&)> onLine, std::function<void()> onEnd)
    : onLine_(std::move(onLine)), onEnd_(std::move(onEnd)), notifier_(0, QSocketNotifier::Read) {
    // readable() reads until nothing is left, which on a blocking descriptor would halt the event
    // loop.
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { readable(); });
}

void StdinLines::readable() {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        // End of input: what is left is a last line.
        notifier_.setEnabled(false);
        if (!buffer_.empty()) onLine_(std::exchange(buffer_, {}));
        onEnd_();
        return;
    }
    std::size_t end;
    while ((end = buffer_.find('\n')) != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        // Taken off before the handler runs. From "ab\r\ncd" it gets "ab", and "cd" waits for its
        // line end.
        buffer_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        onLine_(line);
    }
}

}  // namespace qb::e2e
