#pragma once
// The nodes heard on the local network, one row per node ID whichever way it was heard (its
// announcement, DNS-SD, or both). Bounded: no sender can make it hold more than nodesMax rows,
// nor one address more than nodesPerAddressMax.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery/announcement.h"

namespace qb::discovery {

struct NearbyNode {
    Announcement facts;
    std::string address;  // dotted IPv4 it was heard from
    std::int64_t heardMs = 0;
    bool announced = false;  // heard by its announcement, at heardMs last
    bool published = false;  // DNS-SD has it now
};

class NearbyTable {
public:
    static constexpr std::size_t nodesMax = 256;
    // A host runs a few nodes at most; a sender that claims more IDs only replaces its own.
    static constexpr std::size_t nodesPerAddressMax = 4;

    enum class Source { Announcement, DnsSd };
    enum class Change { None, Added, Updated };

    Change heard(const Announcement& facts, const std::string& address, Source source,
                 std::int64_t nowMs);
    // DNS-SD no longer has the node: it goes unless its announcements still come.
    bool unpublished(const std::string& nodeId, std::int64_t nowMs, std::int64_t maxAgeMs);
    // Drops every row heard only by announcements, none for maxAgeMs; true when any went.
    bool expire(std::int64_t nowMs, std::int64_t maxAgeMs);
    // When the next row will have aged out, if any can.
    std::optional<std::int64_t> nextExpiryMs(std::int64_t maxAgeMs) const;
    void clear() { rows_.clear(); }

    const std::vector<NearbyNode>& nodes() const { return rows_; }

private:
    bool stale(const NearbyNode& n, std::int64_t nowMs, std::int64_t maxAgeMs) const;
    // Makes room for the row of nodeId from address, never dropping that row itself: the
    // oldest of that address goes when the address has its share, else, for a new row, the
    // oldest of all when the table is full.
    void makeRoom(const std::string& address, const std::string& nodeId);

    std::vector<NearbyNode> rows_;
};

}  // namespace qb::discovery
