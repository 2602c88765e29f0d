#pragma once
// What the user sees of the run's transfers: one record per file sent or received (voice clips
// too), from the request or announcement to its end, kept until the user clears it. Plain data
// with change notifications; the transfers report into it, a window shows it.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/timer.h"

namespace qb::sharing {

// Records kept at most; past it the oldest ended one goes first.
constexpr std::size_t transferRecordsMax = 1000;
// Earlier tries a continued record remembers at most.
constexpr std::size_t historyMax = 8;

struct TransferRecord {
    enum class Direction { Download, Upload };
    enum class State { Waiting, Running, Done, Failed, Cancelled };

    int id = 0;
    std::string name;  // the file's name on the wire
    std::string peer;  // the peer's name on the wire
    Direction direction = Direction::Download;
    bool clip = false;  // the voice clip
    int slot = 0;
    std::int64_t bytes = 0;
    // Known only where the connection carries sizes; the plain wire does not.
    std::optional<std::int64_t> totalBytes;
    State state = State::Waiting;
    std::string reason;        // why it failed
    std::int64_t startMs = 0;  // when it began running (or was asked for, while waiting)
    std::int64_t endMs = 0;    // 0 until it ends
    std::string savedPath;     // a finished download's file on disk
    // A transfer that continued one cut off before: the bytes it began with, 0 for none.
    std::int64_t resumedAt = 0;
    // How the earlier tries of a continued transfer ended, oldest first ("Failed at 3.2 MB:
    // the peer left"); at most historyMax are kept.
    std::vector<std::string> history;

    bool ended() const { return state == State::Done || state >= State::Failed; }
    // Bytes per second from start to now (or to its end), of the bytes moved since it began;
    // 0 before any time has passed, and for a transfer that failed or was cancelled: what it
    // managed before it stopped is no speed the user can expect.
    double bytesPerSecond(std::int64_t nowMs) const;
    // Milliseconds until the rest arrives at the speed so far, when the size is known.
    std::optional<std::int64_t> timeLeftMs(std::int64_t nowMs) const;
};

// A number of bytes as the user reads it: "999 B", "1.5 MB", "34 MB".
std::string sizeText(std::int64_t bytes);

class TransferRecords {
public:
    using Direction = TransferRecord::Direction;
    using State = TransferRecord::State;
    enum class Change { Added, Progress, Ended, Cleared };
    using Listener = std::function<void(Change, int id)>;

    explicit TransferRecords(const platform::Clock& clock) : clock_(clock) {}

    int begin(const std::string& name, const std::string& peer, Direction direction, bool clip,
              int slot, State state);
    // A waiting transfer starts; its speed counts from now.
    void run(int id);
    void progress(int id, std::size_t bytes);
    void setTotal(int id, std::int64_t totalBytes);
    // It continues one cut off before, of which bytes are there already. The row of the try
    // that was cut off (the same file, peer and direction, ended without its file) takes it
    // over, its end kept in the history, and this one goes: the id returned is the one the
    // transfer goes on under.
    int resume(int id, std::int64_t bytes);
    void finish(int id, const std::string& savedPath = {});
    void fail(int id, const std::string& reason);
    void cancel(int id);
    // The ended records go; the others stay.
    void clearEnded();

    const std::deque<TransferRecord>& records() const { return records_; }
    const TransferRecord* find(int id) const;
    std::int64_t nowMs() const { return clock_.nowMs(); }
    int runningCount() const;
    double totalBytesPerSecond() const;

    // The transcript's line for a transfer that ended without its file.
    static std::string endLine(const TransferRecord& r);
    // The transcript's line for a transfer that continues one cut off before.
    static std::string resumeLine(const TransferRecord& r);

    void onChange(Listener l) { listeners_.push_back(std::move(l)); }

private:
    std::deque<TransferRecord>::iterator position(int id);
    TransferRecord* at(int id);
    void end(int id, State state, const std::string& reason);
    TransferRecord* earlierTry(const TransferRecord& r);
    void notify(Change c, int id);

    const platform::Clock& clock_;
    // By id, ascending. A deque: the oldest go from its front when new ones come, in constant
    // time however many are kept.
    std::deque<TransferRecord> records_;
    int lastId_ = 0;
    std::vector<Listener> listeners_;
};

}  // namespace qb::sharing
