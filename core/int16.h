#pragma once
// The node's 16-bit integers: leaving the range is an error, never a wrap-around.

#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qb::core {

constexpr int kInt16Min = -32768;
constexpr int kInt16Max = 32767;

struct RangeError : std::range_error {
    using std::range_error::range_error;
};

// Checked arithmetic: a result outside -32768..32767 throws RangeError.
inline int checked16(long v) {
    if (v < kInt16Min || v > kInt16Max) throw RangeError("16-bit range left");
    return static_cast<int>(v);
}

// A field read strictly as a whole number in 16-bit range: optional digits with an optional
// leading '-', nothing else. Empty optional for anything else.
inline std::optional<int> parseStrict16(std::string_view s) {
    if (s.empty()) return std::nullopt;
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    if (v < kInt16Min || v > kInt16Max) return std::nullopt;
    return static_cast<int>(v);
}

// The leading decimal number of a field (0 when it begins with none), as a 16-bit value;
// empty optional when the number does not fit.
inline std::optional<int> parseLeading16(std::string_view s) {
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        ++i;
    }
    long v = 0;
    bool any = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        any = true;
        v = v * 10 + (s[i] - '0');
        if (v > 32768) return std::nullopt;
    }
    if (!any) return 0;
    if (neg) v = -v;
    if (v < kInt16Min || v > kInt16Max) return std::nullopt;
    return static_cast<int>(v);
}

inline std::string dec(int v) { return std::to_string(v); }

}  // namespace qb::core
