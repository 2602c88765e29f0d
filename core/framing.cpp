#include "core/framing.h"

#include <algorithm>

namespace qb::core {

namespace {

constexpr std::int64_t later(std::int64_t nowMs, std::int64_t waitMs) {
    const auto max = std::numeric_limits<std::int64_t>::max();
    return nowMs > max - waitMs ? max : nowMs + waitMs;
}

}  // namespace

void Assembler::feed(std::string_view bytes, std::int64_t nowMs, std::vector<std::string>& out) {
    // A message that has been quiet long enough is complete, whether or not poll ran in time.
    poll(nowMs, out);
    if (bytes.empty()) return;
    lastByteMs_ = nowMs;
    if (!discarding_ && buf_.empty()) releaseInPlace(bytes, out);
    std::size_t start = 0;
    while (!bytes.empty() && !discarding_) {
        // Never hold more than one byte past the limit, however much arrives at once.
        const std::size_t held = buf_.size() - start;
        const std::size_t take = std::min(bytes.size(), assemblyBytesMax + 1 - held);
        buf_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        start = release(start, out);
        if (!discarding_ && buf_.size() - start > assemblyBytesMax) discard();
    }
    if (!discarding_) buf_.erase(0, start);
}

void Assembler::releaseInPlace(std::string_view& bytes, std::vector<std::string>& out) {
    // Whole messages at the front of a read go out straight from it, copied once; only the
    // unfinished rest is kept, and read again from its first byte as before.
    while (!bytes.empty()) {
        const auto end = scanner_.scan(bytes);
        if (!end || *end > assemblyBytesMax) break;
        out.emplace_back(bytes.substr(0, *end));
        bytes.remove_prefix(*end);
        scanner_.reset();
    }
    scanner_.reset();
}

std::size_t Assembler::release(std::size_t start, std::vector<std::string>& out) {
    while (start < buf_.size()) {
        const std::string_view rest = std::string_view(buf_).substr(start);
        const auto end = scanner_.scan(rest);
        if (!end) break;
        if (*end > assemblyBytesMax) {
            discard();
            return 0;
        }
        out.emplace_back(rest.substr(0, *end));
        start += *end;
        scanner_.reset();
    }
    return start;
}

void Assembler::discard() {
    ++discarded_;
    discarding_ = true;
    std::string().swap(buf_);
    scanner_.reset();
}

void Assembler::poll(std::int64_t nowMs, std::vector<std::string>& out) {
    if ((!discarding_ && buf_.empty()) || !quiet(nowMs)) return;
    if (discarding_) {
        discarding_ = false;
        return;
    }
    out.push_back(std::move(buf_));
    buf_ = std::string();
    scanner_.reset();
}

bool Assembler::quiet(std::int64_t nowMs) const {
    return nowMs >= lastByteMs_ &&
           static_cast<std::uint64_t>(nowMs) - static_cast<std::uint64_t>(lastByteMs_) >=
               static_cast<std::uint64_t>(settleMs);
}

std::optional<std::int64_t> Assembler::deadlineMs() const {
    if (!discarding_ && buf_.empty()) return std::nullopt;
    return later(lastByteMs_, settleMs);
}

bool Sender::send(std::string message, std::int64_t nowMs, std::vector<std::string>& out) {
    poll(nowMs, out);
    if (queue_.empty() && nowMs >= pauseUntilMs_) {
        release({std::move(message), ++numbered_}, nowMs, out);
        return true;
    }
    if (message.size() > sendQueueBytesMax - queuedBytes_) return false;
    queuedBytes_ += message.size();
    queue_.push_back({std::move(message), ++numbered_});
    return true;
}

void Sender::poll(std::int64_t nowMs, std::vector<std::string>& out) {
    while (!queue_.empty() && nowMs >= pauseUntilMs_) {
        Queued queued = std::move(queue_.front());
        queue_.pop_front();
        queuedBytes_ -= queued.message.size();
        release(std::move(queued), nowMs, out);
    }
}

void Sender::answered(MessageNumber number, std::int64_t nowMs, std::vector<std::string>& out) {
    // Only the pause of the last message out: nothing has gone out after it, so everything
    // the peer holds has been read apart.
    if (number == 0 || number != pausedBy_ || nowMs >= pauseUntilMs_) return;
    pauseUntilMs_ = nowMs;
    poll(nowMs, out);
}

void Sender::release(Queued queued, std::int64_t nowMs, std::vector<std::string>& out) {
    const bool pause = needsPause(queued.message);
    out.push_back(std::move(queued.message));
    if (!pause) return;
    pauseUntilMs_ = later(nowMs, sendPauseMs);
    pausedBy_ = queued.number;
}

std::optional<std::int64_t> Sender::deadlineMs() const {
    if (queue_.empty()) return std::nullopt;
    return pauseUntilMs_;
}

void Sender::clear() {
    queue_.clear();
    queuedBytes_ = 0;
    pausedBy_ = 0;
    pauseUntilMs_ = std::numeric_limits<std::int64_t>::min();
}

bool Sender::needsPause(std::string_view message) {
    // The receiver reads with the same grammar; a message it would end anywhere but at its
    // last byte, or not at all, can only be ended by the quiet that follows it. A closing
    // number is ended by the next message's verb, which begins with a letter.
    EndScanner scanner;
    if (const auto end = scanner.scan(message)) return *end != message.size();
    return !scanner.endsInNumber();
}

}  // namespace qb::core
