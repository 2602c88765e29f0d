/*
 * Decodes fuzz input from the front, one step per call of next, and encodes steps in the same form
 * by appending to a caller's string, so that next reads back what the encoders wrote.
 */
#include "fuzz/script.h"

#include <algorithm>

namespace qb::fuzz {

// Gives 0 once the input is used up, so a record missing its second byte still decodes.
int Script::byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return b;
}

std::optional<Step> Script::next() {
    if (rest_.empty()) return std::nullopt;
    const int h = byte();
    if (h >= 0xF0) return Step{Step::Kind::Action, {}, 0, h - 0xF0, byte()};
    if (h >= 0xE0) {
        const std::int64_t ms = static_cast<std::int64_t>(byte() + 1) << (h - 0xE0);
        return Step{Step::Kind::Quiet, {}, ms, 0, 0};
    }
    std::size_t length = static_cast<std::size_t>(h) + 1;
    if (h >= 0x80) length = ((static_cast<std::size_t>(h - 0x80) << 8) | byte()) + 1;
    // A header that ends the input gives a Read step with no bytes.
    length = std::min(length, rest_.size());
    const std::string_view bytes = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return Step{Step::Kind::Read, bytes, 0, 0, 0};
}

void Script::read(std::string& out, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), readBytesMax);
        // The stored length is n - 1: 128 bytes give the header 0x7F alone, 300 give 0x81 0x2B.
        if (n <= 0x80) {
            out += static_cast<char>(n - 1);
        } else {
            out += static_cast<char>(0x80 + ((n - 1) >> 8));
            out += static_cast<char>((n - 1) & 0xFF);
        }
        out.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
}

std::int64_t Script::quiet(std::string& out, std::int64_t ms) {
    std::int64_t encoded = 0;
    while (ms > 0) {
        int shift = 0;
        while (shift < 15 && (std::int64_t{256} << shift) < ms) ++shift;
        const std::int64_t unit = std::int64_t{1} << shift;
        // Rounded up, so the last round brings ms to 0 or below: 1001 ms takes shift 2 and 251
        // units of 4 ms, 1004 in all.
        const std::int64_t units = std::min<std::int64_t>((ms + unit - 1) / unit, 256);
        out += static_cast<char>(0xE0 + shift);
        out += static_cast<char>(units - 1);
        ms -= units * unit;
        encoded += units * unit;
    }
    return encoded;
}

void Script::action(std::string& out, int action, int arg) {
    out += static_cast<char>(0xF0 + (action & 0x0F));
    out += static_cast<char>(arg & 0xFF);
}

}  // namespace qb::fuzz
