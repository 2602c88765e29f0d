#pragma once
// The searches a node has handled lately, each kept as a few fixed-size digests: neither the
// memory they take nor the cost of a look-up depends on what a peer sends.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qb::sharing {

// A 64-bit digest of wire fields, taken as they would stand on the wire, comma-separated (a
// field never holds a comma, so two lists of fields never give the same bytes).
std::uint64_t fieldsDigest(std::initializer_list<std::string_view> fields);

class RecentSearches {
public:
    // One copy of a search as it reaches the node: which search (its text and starting node),
    // the neighbour it came from, and the whole path it carries.
    struct Copy {
        std::uint64_t search;
        std::uint64_t neighbour;
        std::uint64_t path;
    };

    // capacity searches at most, each remembered for windowMs after it was last handled; a
    // copy from the neighbour of the handled one is its user asking again once repeatAfterMs
    // have passed since.
    RecentSearches(std::size_t capacity, std::int64_t windowMs, std::int64_t repeatAfterMs);

    // True when the node handles the copy, which it then remembers: the search is not known
    // within the window, or it comes again as its handled copy came (the same path, or the
    // same neighbour a while later), which is its user asking again. A copy that comes any
    // other way is a second copy of a search already handled.
    bool admit(const Copy& copy, std::int64_t nowMs);

    std::size_t size() const { return index_.size(); }

private:
    struct Entry {
        Copy handled;
        std::int64_t atMs;
        bool live;
    };
    void remember(const Copy& copy, std::int64_t nowMs);

    std::size_t capacity_;
    std::int64_t windowMs_;
    std::int64_t repeatAfterMs_;
    std::vector<Entry> ring_;  // in the order handled; when full, the oldest place is reused
    std::size_t next_ = 0;
    std::unordered_map<std::uint64_t, std::size_t> index_;  // search -> its place in ring_
};

}  // namespace qb::sharing
