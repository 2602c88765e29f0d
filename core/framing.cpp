#include "core/framing.h"

#include <algorithm>

#include "core/lane.h"

namespace qb::core {

namespace {

constexpr std::int64_t later(std::int64_t nowMs, std::int64_t waitMs) {
    const auto max = std::numeric_limits<std::int64_t>::max();
    return nowMs > max - waitMs ? max : nowMs + waitMs;
}

// What a node in the middle of a transfer waits for from its peer: its verb, whether the number
// that follows names a file being received (else one being sent), and whether a comma
// closes that number (else any non-digit or the message's end).
struct AwaitedStep {
    std::string_view head;
    bool receiving;
    bool comma;
};
constexpr AwaitedStep awaitedSteps[] = {
    {"sendFile,", false, false},
    {"setupFile,", false, true},
    {"moreFile,", true, true},
    {"fileDone,", true, false},
};

enum class Match { None, Partial, Whole };

// Whether text at its start holds word whole, or ends while still matching it.
Match matchAt(std::string_view text, std::string_view word) {
    const std::size_t n = std::min(text.size(), word.size());
    if (text.substr(0, n) != word.substr(0, n)) return Match::None;
    return n == word.size() ? Match::Whole : Match::Partial;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The file number that text begins with, as far as it can name one; the digits it took.
std::pair<int, std::size_t> leadingNumber(std::string_view text) {
    int n = 0;
    std::size_t i = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        if (n <= fileNumberMax) n = n * 10 + (text[i] - '0');
    return {n, i};
}

// A number message (the verb and its closing number) at the start of text, closed by what
// follows: a non-digit, or the end of text once the slot is quiet.
Match numberAt(std::string_view text, std::string_view head, int number, bool quiet) {
    const std::string word = std::string(head) + std::to_string(number);
    const Match m = matchAt(text, word);
    if (m != Match::Whole) return m;
    if (text.size() == word.size()) return quiet ? Match::Whole : Match::Partial;
    return isDigit(text[word.size()]) ? Match::None : Match::Whole;
}

Match startsMessage(std::string_view text) {
    Match best = Match::None;
    for (const auto verb : messageVerbs) {
        const Match m = matchAt(text, verb);
        if (m == Match::Whole) return m;
        if (m == Match::Partial) best = m;
    }
    return best;
}

// One step of a transfer at the start of text: its verb with the number of a file open in the
// step's role (other than excluded), closed as the step requires. Partial while the bytes so
// far end in that number, unless the slot is quiet.
Match stepAt(const Expectations& expect, std::string_view text, const AwaitedStep& step, bool quiet,
             int excluded = 0) {
    if (matchAt(text, step.head) != Match::Whole) return Match::None;
    const auto [n, digits] = leadingNumber(text.substr(step.head.size()));
    const std::size_t after = step.head.size() + digits;
    if (after == text.size()) {
        if (!quiet) return Match::Partial;
        if (step.comma) return Match::None;
    }
    if (digits == 0 || (step.comma && text[after] != ',') || n == excluded) return Match::None;
    const bool open = step.receiving ? expect.isOpenForReceiving(n) : expect.isOpenForSending(n);
    return open ? Match::Whole : Match::None;
}

// A step of another transfer on the slot than the one receiving fileNumber: a chunk of another
// file being received, or the answer for a file being sent.
Match otherTransfer(const Expectations& expect, std::string_view rest, int fileNumber, bool quiet) {
    for (const AwaitedStep& step : awaitedSteps) {
        if (step.head == "fileDone,") continue;
        const Match m = stepAt(expect, rest, step, quiet, step.receiving ? fileNumber : 0);
        if (m != Match::None) return m;
    }
    return Match::None;
}

}  // namespace

bool Assembler::stopsAt(const std::vector<std::string>& out, std::string_view rest) {
    if (std::find(stopAfter_.begin(), stopAfter_.end(), out.back()) == stopAfter_.end() ||
        --stopCountdown_ > 0)
        return false;
    stopped_ = true;
    rest_.append(rest);
    return true;
}

void Assembler::feed(std::string_view bytes, std::int64_t nowMs, std::vector<std::string>& out) {
    if (stopped_) {
        rest_.append(bytes);
        return;
    }
    // A message that has been quiet long enough is complete, whether or not poll ran in time.
    poll(nowMs, out);
    if (bytes.empty()) return;
    lastByteMs_ = nowMs;
    if (!discarding_ && buf_.empty()) releaseInPlace(bytes, out);
    if (stopped_) {
        rest_.append(bytes);
        return;
    }
    std::size_t start = 0;
    while (!bytes.empty() && !discarding_) {
        // Never hold more than one byte past the limit, however much arrives at once.
        const std::size_t held = buf_.size() - start;
        const std::size_t take = std::min(bytes.size(), assemblyBytesMax + 1 - held);
        buf_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        start = release(start, out);
        if (stopped_) {
            rest_.append(bytes);
            std::string().swap(buf_);
            return;
        }
        if (!discarding_ && buf_.size() - start > assemblyBytesMax) discard();
    }
    if (!discarding_) buf_.erase(0, start);
}

void Assembler::releaseInPlace(std::string_view& bytes, std::vector<std::string>& out) {
    // Whole messages at the front of a read go out straight from it, copied once; only the
    // unfinished rest is kept, and read again from its first byte as before.
    while (!bytes.empty()) {
        if (tail_) {
            if (!takeTail(bytes, false, out)) break;
            continue;
        }
        const auto end = scanner_.scan(bytes);
        if (!end || *end > assemblyBytesMax) break;
        out.emplace_back(bytes.substr(0, *end));
        bytes.remove_prefix(*end);
        scanner_.reset();
        if (stopsAt(out, bytes)) {
            bytes = {};
            break;
        }
    }
    scanner_.reset();
}

std::size_t Assembler::release(std::size_t start, std::vector<std::string>& out) {
    while (start < buf_.size()) {
        std::string_view rest = std::string_view(buf_).substr(start);
        if (tail_) {
            const std::size_t before = rest.size();
            if (!takeTail(rest, false, out)) break;
            start += before - rest.size();
            continue;
        }
        const auto end = scanner_.scan(rest);
        if (!end) break;
        if (*end > assemblyBytesMax) {
            discard();
            return 0;
        }
        out.emplace_back(rest.substr(0, *end));
        start += *end;
        scanner_.reset();
        if (stopsAt(out, std::string_view(buf_).substr(start))) return buf_.size();
    }
    return start;
}

void Assembler::discard() {
    ++discarded_;
    discarding_ = true;
    std::string().swap(buf_);
    scanner_.reset();
}

void Assembler::giveUpUnfinished() {
    if (discarding_ || buf_.empty()) return;
    discard();
}

void Assembler::poll(std::int64_t nowMs, std::vector<std::string>& out) {
    if ((!discarding_ && buf_.empty()) || !quiet(nowMs)) return;
    if (discarding_) {
        discarding_ = false;
        return;
    }
    releaseQuiet(out);
}

void Assembler::releaseQuiet(std::vector<std::string>& out) {
    const std::string held = std::move(buf_);
    buf_ = std::string();
    scanner_.reset();
    std::string_view rest = held;
    while (!rest.empty()) {
        if (tail_) {
            // Once the slot is quiet every step is decided.
            if (!takeTail(rest, true, out)) tail_.reset();
            continue;
        }
        // After a tail or an answer cut off, what follows may prove its own end.
        EndScanner scanner(expect_);
        if (const auto end = scanner.scan(rest)) {
            out.emplace_back(rest.substr(0, *end));
            rest.remove_prefix(*end);
            if (stopsAt(out, rest)) return;
            continue;
        }
        const std::size_t length = settle(rest, out);
        rest.remove_prefix(length);
    }
}

std::size_t Assembler::settle(std::string_view message, std::vector<std::string>& out) {
    if (matchAt(message, "moreFile,") == Match::Whole) {
        const auto [n, digits] = leadingNumber(message.substr(9));
        const std::size_t head = 9 + digits + 1;
        if (!expect_ || digits == 0 || message.size() < head || message[head - 1] != ',' ||
            !expect_->isOpenForReceiving(n)) {
            out.emplace_back(message);
            return message.size();
        }
        const std::size_t end = endOfLastChunk(message, head);
        out.emplace_back(message.substr(0, end));
        if (end - head < chunkBytes) tail_ = Tail{n, chunkBytes - (end - head)};
        return end;
    }
    // The steps a transfer waits for: once lost inside another message (read together with
    // it by a receiver that was stopped or busy), the transfer would wait for ever.
    for (std::size_t at = 1; expect_ && at < message.size(); ++at) {
        const std::string_view rest = message.substr(at);
        for (const AwaitedStep& step : awaitedSteps) {
            if (stepAt(*expect_, rest, step, true) != Match::Whole) continue;
            out.emplace_back(message.substr(0, at));
            return at;
        }
    }
    out.emplace_back(message);
    return message.size();
}

std::size_t Assembler::answerLength(std::string_view text) const {
    struct Answer {
        std::string_view verb;
        bool peerNumber;  // setupFile closes with the peer's number
    };
    constexpr Answer answers[] = {{"sendFile,", false}, {"setupFile,", true}};
    for (const Answer& answer : answers) {
        if (matchAt(text, answer.verb) != Match::Whole) continue;
        const auto [n, digits] = leadingNumber(text.substr(answer.verb.size()));
        if (digits == 0 || !expect_->isOpenForSending(n)) continue;
        std::size_t end = answer.verb.size() + digits;
        if (!answer.peerNumber) return end;
        if (end == text.size() || text[end] != ',') continue;
        const std::size_t peerDigits = leadingNumber(text.substr(end + 1)).second;
        if (peerDigits > 0) return end + 1 + peerDigits;
    }
    return 0;
}

std::size_t Assembler::endOfLastChunk(std::string_view message, std::size_t head) const {
    // A peer's answers to this node's chunks are sent without waiting, since the peer may be
    // holding back for this node's answer to its own last chunk in turn; so they may run into
    // that chunk. They are answers for files this node sends, one after another to the end.
    constexpr std::size_t answersBytesMax = 64 * 24;
    const std::size_t from =
        message.size() > answersBytesMax ? message.size() - answersBytesMax : 0;
    for (std::size_t at = std::max(from, head + 1); at < message.size(); ++at) {
        const char c = message[at];
        if (c != 's') continue;
        std::size_t end = at;
        while (end < message.size()) {
            const std::size_t length = answerLength(message.substr(end));
            if (length == 0) break;
            end += length;
        }
        if (end == message.size()) return at;
    }
    return message.size();
}

Assembler::TailStep Assembler::tailStep(std::string_view rest, bool quiet) const {
    const int n = tail_->fileNumber;
    // The file has ended meanwhile (given up, or the connection went): nothing to join.
    if (!expect_->isOpenForReceiving(n)) return {TailStep::Message};
    const Match start = startsMessage(rest);
    if (start == Match::Partial && !quiet) return {TailStep::Wait};
    if (start == Match::Whole) {
        // The chunk was whole: the file's end, or another transfer's step the sender may
        // put between the two.
        const Match m = numberAt(rest, "fileDone,", n, quiet);
        if (m == Match::Whole) return {TailStep::Message};
        const Match other = otherTransfer(*expect_, rest, n, quiet);
        if (m == Match::Partial || other == Match::Partial) return {TailStep::Wait};
        if (other == Match::Whole) return {TailStep::Message};
        // Anything else is either a message or the chunk's rest that begins like one; which,
        // nothing tells, so the file is given up rather than saved wrong.
        return {TailStep::Doubt};
    }
    // The sender's next step for the file ends its rest (the next chunk or the file's end), and
    // so does a step of another transfer: answers go out at once, even right behind a last
    // chunk whose rest the link still holds back.
    const std::string next = "moreFile," + std::to_string(n) + ",";
    const std::size_t limit = std::min(tail_->room, rest.size());
    for (std::size_t at = 1; at < limit; ++at) {
        const char c = rest[at];
        if (c != 'f' && c != 'm' && c != 's') continue;
        const std::string_view here = rest.substr(at);
        Match m = c == 'f' ? numberAt(here, "fileDone,", n, quiet) : matchAt(here, next);
        if (m == Match::None) m = otherTransfer(*expect_, here, n, quiet);
        if (m == Match::Whole) return {TailStep::Rest, at};
        if (m == Match::Partial && !quiet) return {TailStep::Wait};
    }
    if (rest.size() >= tail_->room) return {TailStep::Rest, tail_->room};
    if (quiet) return {TailStep::Rest, rest.size()};
    return {TailStep::Wait};
}

bool Assembler::takeTail(std::string_view& rest, bool quiet, std::vector<std::string>& out) {
    const TailStep step = tailStep(rest, quiet);
    const std::string head = "moreFile," + std::to_string(tail_->fileNumber) + ",";
    switch (step.kind) {
        case TailStep::Wait:
            return false;
        case TailStep::Message:
            tail_.reset();
            return true;
        case TailStep::Doubt:
            // More than the chunk can take: the receiver sees a garbled file and drops it.
            out.push_back(head + std::string(tail_->room + 1, '\0'));
            tail_.reset();
            return true;
        case TailStep::Rest:
            break;
    }
    out.push_back(head + std::string(rest.substr(0, step.length)));
    rest.remove_prefix(step.length);
    tail_->room -= step.length;
    if (tail_->room == 0) tail_.reset();
    return true;
}

int Assembler::quietMs() const {
    if (discarding_ || tail_ || !scanner_.needsMore(buf_)) return settleMs;
    return unfinishedWaitMs;
}

bool Assembler::quiet(std::int64_t nowMs) const {
    return nowMs >= lastByteMs_ &&
           static_cast<std::uint64_t>(nowMs) - static_cast<std::uint64_t>(lastByteMs_) >=
               static_cast<std::uint64_t>(quietMs());
}

std::optional<std::int64_t> Assembler::deadlineMs() const {
    if (!discarding_ && buf_.empty()) return std::nullopt;
    return later(lastByteMs_, quietMs());
}

bool Sender::send(std::string message, std::int64_t nowMs, std::vector<std::string>& out,
                  bool ahead) {
    poll(nowMs, out);
    if (queue_.empty() && nowMs >= pauseUntilMs_) {
        release({std::move(message), ++numbered_}, nowMs, out);
        return true;
    }
    if (holding_ && isAnswer(message)) {
        // The peer may be holding back for this very answer after a last chunk of its own:
        // waiting for its answer here would leave both waiting. The peer tells it from the
        // end of the chunk before it.
        ++numbered_;
        out.push_back(std::move(message));
        return true;
    }
    if (message.size() > sendQueueBytesMax - queuedBytes_) return false;
    queuedBytes_ += message.size();
    if (ahead)
        queue_.push_front({std::move(message), ++numbered_});
    else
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
    // Only the pause of the last message out (answers aside): nothing else has gone out after
    // it, so everything the peer holds has been read apart.
    if (number == 0 || number != pausedBy_ || nowMs >= pauseUntilMs_) return;
    pauseUntilMs_ = nowMs;
    holding_ = false;
    poll(nowMs, out);
}

void Sender::release(Queued queued, std::int64_t nowMs, std::vector<std::string>& out) {
    const bool pause = needsPause(queued.message);
    const bool chunk = matchAt(queued.message, "moreFile,") == Match::Whole;
    out.push_back(std::move(queued.message));
    if (!pause) return;
    pauseUntilMs_ = later(nowMs, chunk ? chunkAnswerWaitMs : sendPauseMs);
    pausedBy_ = queued.number;
    holding_ = chunk;
}

bool Sender::isAnswer(std::string_view message) {
    return matchAt(message, "sendFile,") == Match::Whole ||
           matchAt(message, "setupFile,") == Match::Whole;
}

std::optional<std::int64_t> Sender::deadlineMs() const {
    if (queue_.empty()) return std::nullopt;
    return pauseUntilMs_;
}

void Sender::clear() {
    queue_.clear();
    queuedBytes_ = 0;
    pausedBy_ = 0;
    holding_ = false;
    pauseUntilMs_ = std::numeric_limits<std::int64_t>::min();
}

bool Sender::needsPause(std::string_view message) {
    // Quinbarrow nodes that know only the clear lane read this offer's last letter as a
    // field that is not theirs, and end it by the quiet after it.
    if (message == laneOfferWelcomeTls) return true;
    // The receiver reads with the same grammar; a message it would end anywhere but at its
    // last byte, or not at all, can only be ended by the quiet that follows it. A closing
    // number is ended by the next message's verb, which begins with a letter.
    EndScanner scanner;
    if (const auto end = scanner.scan(message)) return *end != message.size();
    return !scanner.endsInNumber();
}

}  // namespace qb::core
