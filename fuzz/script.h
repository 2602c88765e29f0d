#pragma once
// The fuzz inputs: bytes as a peer sends them, cut into reads and spread over time, with the
// user's own actions in between. Each record starts with one byte h:
//   h < 0x80            a read of h + 1 bytes
//   0x80 <= h < 0xE0    a read of ((h - 0x80) << 8 | next byte) + 1 bytes (at most 24576)
//   0xE0 <= h < 0xF0    a quiet time of (next byte + 1) << (h - 0xE0) ms
//   0xF0 <= h           action h - 0xF0, with the next byte as its argument
// A record that the input cuts short takes what there is. The corpus writer builds inputs
// with the encoders below.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb::fuzz {

struct Step {
    enum class Kind { Read, Quiet, Action };
    Kind kind;
    std::string_view bytes;  // Read
    std::int64_t ms = 0;     // Quiet
    int action = 0;          // Action: 0..15
    int arg = 0;             // Action: 0..255
};

class Script {
public:
    static constexpr std::size_t readBytesMax = 0x60 << 8;

    explicit Script(std::string_view input) : rest_(input) {}
    std::optional<Step> next();

    // Appends bytes as reads of at most readBytesMax each.
    static void read(std::string& out, std::string_view bytes);
    // Appends the shortest quiet time of at least ms; gives the time it encodes.
    static std::int64_t quiet(std::string& out, std::int64_t ms);
    static void action(std::string& out, int action, int arg = 0);

private:
    int byte();
    std::string_view rest_;
};

}  // namespace qb::fuzz
