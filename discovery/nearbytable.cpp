/*
 * Merges each report of a node into the row with its ID, and removes rows that age out, lose their
 * DNS-SD record or must make room for another. Time and maximum age come from the caller, so
 * expire and nextExpiryMs agree only when given the same maximum age.
 */
#include "discovery/nearbytable.h"

#include <algorithm>

namespace qb::discovery {

NearbyTable::Change NearbyTable::heard(const Announcement& facts, const std::string& address,
                                       Source source, std::int64_t nowMs) {
    auto find = [&] {
        return std::find_if(rows_.begin(), rows_.end(),
                            [&](const NearbyNode& n) { return n.facts.nodeId == facts.nodeId; });
    };
    auto row = find();
    // A node heard from another address than before takes a share of that address's rows.
    if (row != rows_.end() && row->address != address) {
        // The row still carries its old address here, so it does not count towards the new
        // address's share.
        makeRoom(address, facts.nodeId);
        // makeRoom may have erased a row, which invalidates the iterator; this row survives,
        // because its ID is spared.
        row = find();
    }
    Change change = Change::Updated;
    if (row == rows_.end()) {
        makeRoom(address, facts.nodeId);
        rows_.push_back({});
        row = rows_.end() - 1;
        change = Change::Added;
    } else if (row->facts == facts && row->address == address) {
        // The time is still refreshed below, so an unchanged report also puts off expiry.
        change = Change::None;
    }
    row->facts = facts;
    row->address = address;
    row->heardMs = nowMs;
    if (source == Source::Announcement) row->announced = true;
    if (source == Source::DnsSd) row->published = true;
    return change;
}

bool NearbyTable::unpublished(const std::string& nodeId, std::int64_t nowMs,
                              std::int64_t maxAgeMs) {
    auto row = std::find_if(rows_.begin(), rows_.end(),
                            [&](const NearbyNode& n) { return n.facts.nodeId == nodeId; });
    if (row == rows_.end()) return false;
    row->published = false;
    // With maxAgeMs 90000, an announced row last heard at 10000 stays if DNS-SD drops it at 99999
    // and goes at 100000.
    if (!row->announced || nowMs - row->heardMs >= maxAgeMs) {
        rows_.erase(row);
        return true;
    }
    return false;
}

bool NearbyTable::stale(const NearbyNode& n, std::int64_t nowMs, std::int64_t maxAgeMs) const {
    return !n.published && nowMs - n.heardMs >= maxAgeMs;
}

bool NearbyTable::expire(std::int64_t nowMs, std::int64_t maxAgeMs) {
    const auto before = rows_.size();
    std::erase_if(rows_, [&](const NearbyNode& n) { return stale(n, nowMs, maxAgeMs); });
    return rows_.size() != before;
}

std::optional<std::int64_t> NearbyTable::nextExpiryMs(std::int64_t maxAgeMs) const {
    std::optional<std::int64_t> next;
    // Published rows do not age out, so without others the result is empty. A row heard at 1000
    // with maxAgeMs 90000 gives 91000, the first moment at which stale holds.
    for (const auto& n : rows_)
        if (!n.published && (!next || n.heardMs + maxAgeMs < *next)) next = n.heardMs + maxAgeMs;
    return next;
}

void NearbyTable::makeRoom(const std::string& address, const std::string& nodeId) {
    auto oldest = [&](auto pick) {
        auto found = rows_.end();
        for (auto it = rows_.begin(); it != rows_.end(); ++it)
            if (it->facts.nodeId != nodeId && pick(*it) &&
                (found == rows_.end() || it->heardMs < found->heardMs))
                found = it;
        return found;
    };
    const auto fromAddress = static_cast<std::size_t>(std::count_if(
        rows_.begin(), rows_.end(), [&](const NearbyNode& n) { return n.address == address; }));
    const bool isNew = std::none_of(rows_.begin(), rows_.end(),
                                    [&](const NearbyNode& n) { return n.facts.nodeId == nodeId; });
    auto drop = rows_.end();
    // One drop is enough, as a call precedes one added or moved row at most. A fifth ID from an
    // address replaces the oldest of its four, which also leaves the total unchanged in a full
    // table.
    if (fromAddress >= nodesPerAddressMax)
        drop = oldest([&](const NearbyNode& n) { return n.address == address; });
    else if (isNew && rows_.size() >= nodesMax)
        drop = oldest([](const NearbyNode&) { return true; });
    if (drop != rows_.end()) rows_.erase(drop);
}

}  // namespace qb::discovery
