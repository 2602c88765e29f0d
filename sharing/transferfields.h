#pragma once
// The fields of the transfer's messages as both sides of a transfer read and write them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/framing.h"
#include "core/int16.h"

namespace qb::sharing::fields {

// The sender's answer to a request it cannot serve.
inline const std::string notFound = "print,File not found or currenty open. Refresh directory.";

// The sender's answer to a request while it shares nothing (and did not offer the file).
inline const std::string denied = "print,Directory Search denied.";

// On the lane the plain notice of a refused request is followed by refusedFile,WHY,NAME, so
// that the receiver's row for NAME ends at once. WHY says which notice it was.
namespace refusal {
constexpr std::string_view missing = "missing";  // not found, or open: notFound
constexpr std::string_view denied = "denied";    // sharing is off: denied
constexpr std::string_view busy = "busy";        // too many requests wait: notFound
}  // namespace refusal

// A size on the lane: decimal digits; none for an empty or malformed field.
inline std::optional<std::uint64_t> parseSize(std::string_view field) {
    if (field.empty() || field.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// A number field of the exchange: its leading decimal number, when that names a file number.
// Anything else (no number, beyond 16 bits, outside 2..202) cannot be one of ours or the
// peer's, and drops the message.
inline std::optional<int> fileNumber(std::string_view field) {
    const auto v = core::parseLeading16(field);
    if (!v || *v < core::fileNumberMin || *v > core::fileNumberMax) return std::nullopt;
    return v;
}

}  // namespace qb::sharing::fields
