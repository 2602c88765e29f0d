/*
 * Keeps the run's transfers as records in ascending id order and tells the listeners of each
 * change once the record holds it. A transfer enters through begin, may wait until run, gathers
 * bytes through progress, and ends once, by finish, fail or cancel, which all go through end.
 * Callers hold only ids: a report for an id that has been dropped or has ended changes nothing. A
 * continued transfer moves into the record of its earlier try, so the id that resume returns
 * replaces the one passed in.
 */
#include "sharing/transferrecords.h"

#include <algorithm>
#include <cmath>

namespace qb::sharing {

double TransferRecord::bytesPerSecond(std::int64_t nowMs) const {
    const std::int64_t until = endMs != 0 ? endMs : nowMs;
    const std::int64_t ms = until - startMs;
    // The comparison relies on State's order: Failed and Cancelled come last.
    if (state == State::Waiting || state >= State::Failed || ms <= 0) return 0.0;
    // Bytes there before the resumption took no time in this try. Resumed at 4,000,000 and now at
    // 10,000,000 after 3,000 ms: 6,000,000 * 1000 / 3000 = 2,000,000 bytes per second.
    return static_cast<double>(bytes - resumedAt) * 1000.0 / static_cast<double>(ms);
}

std::optional<std::int64_t> TransferRecord::timeLeftMs(std::int64_t nowMs) const {
    if (!totalBytes || ended()) return std::nullopt;
    const double speed = bytesPerSecond(nowMs);
    if (speed <= 0.0) return std::nullopt;
    // More bytes than the announced total count as nothing left, not as a negative time.
    const std::int64_t rest = std::max<std::int64_t>(*totalBytes - bytes, 0);
    return static_cast<std::int64_t>(static_cast<double>(rest) * 1000.0 / speed);
}

int TransferRecords::begin(const std::string& name, const std::string& peer, Direction direction,
                           bool clip, int slot, State state) {
    if (records_.size() >= transferRecordsMax) {
        const auto old = std::find_if(records_.begin(), records_.end(),
                                      [](const TransferRecord& r) { return r.ended(); });
        // All still going: the oldest goes all the same, the limit holds.
        const int gone = old != records_.end() ? old->id : records_.front().id;
        // The id was taken above because the record is gone after this; listeners hear of it only
        // then.
        records_.erase(old != records_.end() ? old : records_.begin());
        notify(Change::Cleared, gone);
    }
    TransferRecord r;
    r.id = ++lastId_;
    r.name = name;
    r.peer = peer;
    r.direction = direction;
    r.clip = clip;
    r.slot = slot;
    r.state = state;
    r.startMs = clock_.nowMs();
    records_.push_back(std::move(r));
    notify(Change::Added, lastId_);
    return lastId_;
}

std::deque<TransferRecord>::iterator TransferRecords::position(int id) {
    // Ids have gaps where records were erased, so the search may stop at a neighbour: among 3, 5
    // and 9, asking for 6 lands on 9, which is no match.
    const auto it = std::lower_bound(records_.begin(), records_.end(), id,
                                     [](const TransferRecord& r, int v) { return r.id < v; });
    return it != records_.end() && it->id == id ? it : records_.end();
}

TransferRecord* TransferRecords::at(int id) {
    const auto it = position(id);
    return it != records_.end() ? &*it : nullptr;
}

const TransferRecord* TransferRecords::find(int id) const {
    return const_cast<TransferRecords*>(this)->at(id);
}

void TransferRecords::run(int id) {
    TransferRecord* r = at(id);
    if (!r || r->state != State::Waiting) return;
    r->state = State::Running;
    // Time spent waiting would otherwise lower the speed.
    r->startMs = clock_.nowMs();
    notify(Change::Progress, id);
}

void TransferRecords::progress(int id, std::size_t bytes) {
    TransferRecord* r = at(id);
    if (!r || r->ended()) return;
    r->bytes += static_cast<std::int64_t>(bytes);
    notify(Change::Progress, id);
}

void TransferRecords::setTotal(int id, std::int64_t totalBytes) {
    TransferRecord* r = at(id);
    if (!r || r->ended()) return;
    r->totalBytes = totalBytes;
    notify(Change::Progress, id);
}

// Searches from the newest back, so the latest matching try is the one continued. A finished one
// does not match: its state comes before Failed.
TransferRecord* TransferRecords::earlierTry(const TransferRecord& r) {
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        if (it->id >= r.id || it->state < State::Failed) continue;
        if (it->name == r.name && it->peer == r.peer && it->direction == r.direction &&
            it->clip == r.clip)
            return &*it;
    }
    return nullptr;
}

namespace {

std::string triedText(const TransferRecord& r) {
    const std::string how = r.state == TransferRecord::State::Cancelled ? "Cancelled" : "Failed";
    const std::string line = how + " at " + sizeText(r.bytes);
    return r.reason.empty() ? line : line + ": " + r.reason;
}

}  // namespace

int TransferRecords::resume(int id, std::int64_t bytes) {
    TransferRecord* r = at(id);
    if (!r || r->ended()) return id;
    // Set, not added: the part already there is the new starting point for the count.
    r->bytes = bytes;
    r->resumedAt = bytes;
    TransferRecord* earlier = earlierTry(*r);
    if (!earlier) {
        notify(Change::Progress, id);
        return id;
    }
    // The earlier record's history and ending are taken before it is overwritten below.
    std::vector<std::string> history = std::move(earlier->history);
    history.push_back(triedText(*earlier));
    // With eight entries kept, a ninth pushes out the first, the oldest.
    if (history.size() > historyMax)
        history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(historyMax));
    const int kept = earlier->id;
    TransferRecord moved = std::move(*r);
    moved.id = kept;
    moved.history = std::move(history);
    *earlier = std::move(moved);
    // The moved-from record still has its own id, since moving an int copies it, so the search
    // finds it. Erasing invalidates r and earlier; only the ids are used from here on.
    records_.erase(position(id));
    notify(Change::Cleared, id);
    notify(Change::Progress, kept);
    return kept;
}

void TransferRecords::finish(int id, const std::string& savedPath) {
    // Set before end, whose notification lets listeners read the path; a record that has already
    // ended keeps what it has.
    if (TransferRecord* r = at(id); r && !r->ended()) r->savedPath = savedPath;
    end(id, State::Done, {});
}

void TransferRecords::fail(int id, const std::string& reason) { end(id, State::Failed, reason); }

void TransferRecords::cancel(int id) { end(id, State::Cancelled, {}); }

void TransferRecords::end(int id, State state, const std::string& reason) {
    TransferRecord* r = at(id);
    // The first ending stands: a later fail or cancel cannot turn a finished transfer into a
    // failed one.
    if (!r || r->ended()) return;
    r->state = state;
    r->reason = reason;
    r->endMs = clock_.nowMs();
    // An end in the same millisecond as the start still counts as time having passed.
    if (r->endMs <= r->startMs) r->endMs = r->startMs + 1;
    notify(Change::Ended, id);
}

void TransferRecords::clearEnded() {
    std::erase_if(records_, [](const TransferRecord& r) { return r.ended(); });
    // Id 0 belongs to no record, as ids start at 1: it stands for many gone at once.
    notify(Change::Cleared, 0);
}

int TransferRecords::runningCount() const {
    return static_cast<int>(std::count_if(records_.begin(), records_.end(),
                                          [](const auto& r) { return r.state == State::Running; }));
}

double TransferRecords::totalBytesPerSecond() const {
    // One reading of the clock serves all the sums.
    const std::int64_t now = clock_.nowMs();
    double sum = 0.0;
    for (const TransferRecord& r : records_)
        if (r.state == State::Running) sum += r.bytesPerSecond(now);
    return sum;
}

namespace {

// "The download of a.bin from Bob", "The voice clip to Ann".
std::string transferText(const TransferRecord& r) {
    using Direction = TransferRecord::Direction;
    if (r.clip)
        return r.direction == Direction::Download ? "The voice clip from " + r.peer
                                                  : "The voice clip to " + r.peer;
    return r.direction == Direction::Download ? "The download of " + r.name + " from " + r.peer
                                              : "The upload of " + r.name + " to " + r.peer;
}

}  // namespace

std::string sizeText(std::int64_t bytes) {
    // From 1000 on, the loop below runs at least once, so u is a valid index when the unit is
    // chosen.
    if (bytes < 1000) return std::to_string(bytes) + " B";
    static const char* const units[] = {"kB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    int u = -1;
    // What rounds up to 1000 of a unit is shown as 1.0 of the next.
    while (v >= 999.5 && u < 3) {
        // 999,499 stops at 999.499 and shows "999 kB"; 999,500 gives 999.5, is divided again and
        // shows "1.0 MB". Beyond TB the number just grows.
        v /= 1000.0;
        ++u;
    }
    // One decimal below ten, as it is shown once rounded; a point whatever the locale.
    const std::string unit = std::string(" ") + units[u];
    // 9,950 is 9.95 and shows "10 kB"; 9,949 gives 99 tenths, "9.9 kB". Without this limit 9.95
    // would come out as "10.0".
    if (v >= 9.95) return std::to_string(std::llround(v)) + unit;
    const long long tenths = std::llround(v * 10.0);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + unit;
}

std::string TransferRecords::resumeLine(const TransferRecord& r) {
    return transferText(r) + " resumed at " + sizeText(r.resumedAt) + ".";
}

// Any state but Cancelled reads as a failure, so this is meant for records that ended without
// their file.
std::string TransferRecords::endLine(const TransferRecord& r) {
    const std::string line = transferText(r);
    if (r.state == State::Cancelled) return line + " was cancelled.";
    return line + " failed: " + r.reason + ".";
}

void TransferRecords::notify(Change c, int id) {
    for (auto& l : listeners_) l(c, id);
}

}  // namespace qb::sharing
