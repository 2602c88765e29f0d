#pragma once
// Message boundaries on a byte stream that has none. The wire carries no terminator and no
// length prefix, so the receiving side finds each message's end from the verb's grammar, from
// what this node expects on the slot, or, where nothing proves the end, from a short quiet
// time; the sending side leaves a pause after every message whose end only that quiet time can
// tell, so that two of them never run together. Pure code: bytes and the clock in, messages
// and bytes out.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/endscanner.h"

namespace qb::core {

// A message whose end nothing proves is complete once its slot has been quiet this long.
constexpr int settleMs = 40;
// A message that its grammar shows unfinished (a verb, a list, a chunk's number cut short)
// waits this long for the rest, as after a stall of the link; then the quiet ends it too.
constexpr int unfinishedWaitMs = 3000;
// Pause a sender leaves after a message that only the settle time can end. Well above the settle
// time: a receiver whose event loop is busy for a while still reads the two messages apart.
constexpr int sendPauseMs = 150;
// A short chunk (a file's last) is answered by the receiver once it has read it; until then,
// or for this long at most, nothing else goes out on its slot, so nothing can run into it
// however late the receiver reads.
constexpr int chunkAnswerWaitMs = 10'000;
// Bytes one slot may hold of a message that has not ended yet.
constexpr std::size_t assemblyBytesMax = 4 * 1024 * 1024;
// Bytes one slot may hold waiting to go out: queued behind a send pause, and handed to its
// socket but not yet taken by the peer.
constexpr std::size_t sendQueueBytesMax = 8 * 1024 * 1024;
// Bytes all slots together may hold of messages that have not ended yet.
constexpr std::size_t assemblyBytesBudget = 64 * 1024 * 1024;
// Bytes all slots together may hold waiting to go out.
constexpr std::size_t sendQueueBytesBudget = 64 * 1024 * 1024;
// A full file chunk.
constexpr std::size_t chunkBytes = 4064;
// Transfer file numbers.
constexpr int fileNumberMin = 2;
constexpr int fileNumberMax = 202;

// What the node expects: the file numbers it has open in each role.
class Expectations {
public:
    virtual ~Expectations() = default;
    virtual bool isOpenForSending(int fileNumber) const = 0;
    virtual bool isOpenForReceiving(int fileNumber) const = 0;
};

class Assembler {
public:
    explicit Assembler(const Expectations* expectations = nullptr)
        : expect_(expectations), scanner_(expectations) {}

    // Bytes received at nowMs. Every message whose end is proven is appended to out.
    void feed(std::string_view bytes, std::int64_t nowMs, std::vector<std::string>& out);
    // Time has passed: a message waiting on the settle time is released when its slot has been
    // quiet for settleMs.
    void poll(std::int64_t nowMs, std::vector<std::string>& out);
    // When poll has something to do next; empty when nothing waits.
    std::optional<std::int64_t> deadlineMs() const;
    std::size_t bufferedBytes() const { return buf_.size(); }
    // Messages thrown away because they grew past assemblyBytesMax or were given up.
    std::size_t discardedMessages() const { return discarded_; }
    // Gives up the unfinished message held, as one grown past assemblyBytesMax: its bytes go
    // now, and what follows of it until the slot is quiet.
    void giveUpUnfinished();
    // Once a message equal to one of last has been handed out for the times-th time, the
    // stream ends for this assembler: what follows it is kept unread, for takeRest.
    void stopAfter(std::vector<std::string> last, int times) {
        stopAfter_ = std::move(last);
        stopCountdown_ = times;
    }
    bool stopped() const { return stopped_; }
    // The bytes after the last message, once stopped; the assembler holds nothing after.
    std::string takeRest() { return std::exchange(rest_, std::string()); }

private:
    // A chunk the quiet time ended short: the link may have stalled inside it (a lost segment
    // waits for its retransmission), so bytes that follow and begin no message are its rest,
    // up to a full chunk, and are handed out as more of the same file.
    struct Tail {
        int fileNumber;
        std::size_t room;  // bytes the chunk may still take
    };
    // How long the slot must be quiet before what it holds is taken as it stands.
    int quietMs() const;
    bool quiet(std::int64_t nowMs) const;
    // Everything held goes out now: the slot has been quiet.
    void releaseQuiet(std::vector<std::string>& out);
    // What rest, at a message start after a short chunk, is: its rest (length bytes of it), a
    // message, or something that leaves the file in doubt; or only more bytes or the quiet
    // time can tell.
    struct TailStep {
        enum Kind { Wait, Rest, Message, Doubt } kind;
        std::size_t length = 0;
    };
    TailStep tailStep(std::string_view rest, bool quiet) const;
    // Takes a tail off the front of rest when there is one; false when more bytes must come.
    bool takeTail(std::string_view& rest, bool quiet, std::vector<std::string>& out);
    // A message only the quiet time ended: a short chunk of a file being received starts a
    // tail; any other message may hold, run into it, an answer this node awaits, which is cut
    // off as a message of its own. Hands out what it released and gives its length.
    std::size_t settle(std::string_view message, std::vector<std::string>& out);
    // Where the chunk of a message for a file being received ends, head being where its bytes
    // begin: before an answer that ran into it, else at the message's end.
    std::size_t endOfLastChunk(std::string_view message, std::size_t head) const;
    // The length of the answer for a file this node sends that text begins with; 0 for none.
    std::size_t answerLength(std::string_view text) const;
    // With nothing held: hands out the whole messages that begin bytes and takes them off it.
    void releaseInPlace(std::string_view& bytes, std::vector<std::string>& out);
    // Hands out every message that begins at or after start and whose end is proven; gives
    // where the unfinished rest begins.
    std::size_t release(std::size_t start, std::vector<std::string>& out);
    void discard();
    // Whether the message just handed out ends the stream; keeps rest when it does.
    bool stopsAt(const std::vector<std::string>& out, std::string_view rest);

    const Expectations* expect_;
    EndScanner scanner_;  // reads the message that begins buf_
    std::optional<Tail> tail_;
    std::string buf_;
    std::int64_t lastByteMs_ = 0;
    bool discarding_ = false;
    std::size_t discarded_ = 0;
    std::vector<std::string> stopAfter_;
    int stopCountdown_ = 0;
    bool stopped_ = false;
    std::string rest_;
};

class Sender {
public:
    // Names each message accepted by send, in order from 1.
    using MessageNumber = std::uint64_t;

    // Queue a complete message at nowMs. Bytes that may go out now are appended to out.
    // False when the queue is full (the message is not sent). A message sent ahead waits in
    // front of what is already queued.
    bool send(std::string message, std::int64_t nowMs, std::vector<std::string>& out,
              bool ahead = false);
    // Time has passed: releases what waited for a pause to end.
    void poll(std::int64_t nowMs, std::vector<std::string>& out);
    // The number of the message the last successful send accepted; 0 before any.
    MessageNumber lastNumber() const { return numbered_; }
    // The peer has answered message number: it has read that message whole and apart from
    // what follows, so a pause that message started has done its work and ends now.
    void answered(MessageNumber number, std::int64_t nowMs, std::vector<std::string>& out);
    std::optional<std::int64_t> deadlineMs() const;
    std::size_t queuedBytes() const { return queuedBytes_; }
    void clear();

    // Whether only the settle time can tell where this message ends at the receiver
    // (its last field is free text or free bytes).
    static bool needsPause(std::string_view message);
    // The answer to a step of the peer's transfer.
    static bool isAnswer(std::string_view message);

private:
    struct Queued {
        std::string message;
        MessageNumber number;
    };
    void release(Queued queued, std::int64_t nowMs, std::vector<std::string>& out);

    std::deque<Queued> queue_;
    std::size_t queuedBytes_ = 0;
    MessageNumber numbered_ = 0;
    MessageNumber pausedBy_ = 0;  // the message that started the pause
    bool holding_ = false;        // that message was a last chunk: the pause waits for its answer
    std::int64_t pauseUntilMs_ = std::numeric_limits<std::int64_t>::min();
};

}  // namespace qb::core
