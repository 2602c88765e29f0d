#pragma once
// The datagram a node tells the local network about itself with, and the query that asks the
// others to tell. Pure code: bytes in, facts out, every field bounded and checked.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::discovery {

inline constexpr std::string_view datagramMagic = "QBNB";
inline constexpr int datagramVersion = 1;
// Far more than any announcement needs, and below every link's MTU.
inline constexpr std::size_t datagramBytesMax = 1200;
inline constexpr std::size_t nodeIdBytesMin = 8;
inline constexpr std::size_t nodeIdBytesMax = 64;
inline constexpr std::size_t nameBytesMax = 255;
inline constexpr std::size_t lanesMax = 16;
inline constexpr std::size_t fingerprintBytesMax = 64;

struct Announcement {
    std::string nodeId;       // lower-case letters and digits
    std::string name;         // UTF-8, no control characters
    int port = 0;             // where the node listens for TCP, 1 to 65535
    std::vector<int> lanes;   // the lane versions it speaks, 1 to 255 each
    std::string fingerprint;  // of its key; empty while nodes have none
    bool operator==(const Announcement&) const = default;
};

struct Datagram {
    enum class Kind { Announcement, Query };
    Kind kind = Kind::Announcement;
    // For a query, only nodeId: the asking node's, so that it ignores its own.
    Announcement facts;
};

// Whether the text passes as the field would: the checks parse makes, for every source.
bool validNodeId(std::string_view id);
bool validName(std::string_view name);

// The name as an announcement can carry it: control characters and malformed bytes left
// out, cut to nameBytesMax at a character's end.
std::string announcedName(std::string_view utf8);

// The datagram's bytes; the facts must be valid (encode checks and returns "" if not).
std::string encodeAnnouncement(const Announcement& a);
std::string encodeQuery(const std::string& nodeId);
// Nothing when the bytes are not a datagram of ours, are cut short, or hold a field out of
// bounds. Every version keeps this layout and may only add fields at the end, which are
// skipped.
std::optional<Datagram> parseDatagram(std::string_view bytes);

}  // namespace qb::discovery
