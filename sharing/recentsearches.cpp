/*
 * Keeps handled searches in a ring, with a map from each search's digest to its place there.
 * admit() looks a copy up, retires the entry it supersedes and calls remember(), which appends
 * until the ring is full and then overwrites places in turn from next_.
 */
#include "sharing/recentsearches.h"

namespace qb::sharing {

std::uint64_t fieldsDigest(std::initializer_list<std::string_view> fields) {
    // FNV-1a over the bytes, then a final mix so that nearby inputs spread over every bit
    // (the table's buckets take the low ones).
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto add = [&h](unsigned char c) {
        h ^= c;
        h *= 0x100000001b3ULL;
    };
    bool first = true;
    for (const auto field : fields) {
        if (!first) add(',');
        first = false;
        for (const char c : field) add(static_cast<unsigned char>(c));
    }
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

RecentSearches::RecentSearches(std::size_t capacity, std::int64_t windowMs,
                               std::int64_t repeatAfterMs)
    : capacity_(capacity), windowMs_(windowMs), repeatAfterMs_(repeatAfterMs) {
    index_.reserve(capacity_);
}

bool RecentSearches::admit(const Copy& copy, std::int64_t nowMs) {
    const auto it = index_.find(copy.search);
    if (it != index_.end()) {
        Entry& e = ring_[it->second];
        const std::int64_t sinceMs = nowMs - e.atMs;
        const bool repeat = copy.path == e.handled.path ||
                            (copy.neighbour == e.handled.neighbour && sinceMs >= repeatAfterMs_);
        if (sinceMs < windowMs_ && !repeat) return false;
        // Handled anew: its place moves to the newest end.
        e.live = false;
        // The dead entry keeps its ring place until next_ comes round to it, so fewer than
        // capacity_ searches may be live.
        index_.erase(it);
    }
    remember(copy, nowMs);
    return true;
}

void RecentSearches::remember(const Copy& copy, std::int64_t nowMs) {
    if (ring_.size() < capacity_) {
        ring_.push_back({copy, nowMs, true});
        index_[copy.search] = ring_.size() - 1;
        return;
    }
    Entry& oldest = ring_[next_];
    // A dead entry's search may be indexed again at a newer place; erasing it here would lose that
    // one.
    if (oldest.live) index_.erase(oldest.handled.search);
    oldest = {copy, nowMs, true};
    index_[copy.search] = next_;
    // With a capacity of 3, the places reused are 0, 1, 2, then 0 again.
    next_ = (next_ + 1) % capacity_;
}

}  // namespace qb::sharing
