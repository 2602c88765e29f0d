/*
 * Builds and reads the opening message of a simulated session and masks the bytes that follow it.
 * A socket turns its PEM text into DER, sends that inside a hello, and gives what it receives to
 * the parser until a whole hello is there. From then on both directions pass through the same
 * masking. Nothing here keeps state, so the caller gathers the partial input.
 */
#include "sim/platform/simtls.h"

#include <cstdint>

namespace qb::sim {

namespace {

constexpr std::string_view helloMagic = "QBSIMTLS";
constexpr std::size_t lengthBytes = 4;

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// XOR undoes itself: 'A' (0x41) becomes 0x1B and then 0x41 again. Each byte stands alone, so
// pieces cut anywhere can be unmasked separately.
std::string scramble(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out) c = static_cast<char>(c ^ 0x5A);
    return out;
}

std::string certificateDer(std::string_view pem) {
    constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view end = "-----END CERTIFICATE-----";
    const std::size_t from = pem.find(begin);
    const std::size_t to = pem.find(end);
    if (from == std::string_view::npos || to == std::string_view::npos || to < from) return {};
    std::string der;
    std::uint32_t bits = 0;
    int held = 0;
    for (char c : pem.substr(from + begin.size(), to - from - begin.size())) {
        const int v = base64Value(c);
        if (v < 0) continue;  // line breaks and padding
        // Six bits come in per character and eight go out: "TUI=" gives 0x4D, 0x42, and the two
        // bits left over are dropped.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            der += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    return der;
}

std::string helloOf(platform::TlsRole role, std::string_view certificateDer) {
    std::string hello(helloMagic);
    hello += role == platform::TlsRole::Client ? 'C' : 'S';
    const auto n = static_cast<std::uint32_t>(certificateDer.size());
    for (std::size_t i = 0; i < lengthBytes; ++i)
        hello += static_cast<char>((n >> (8 * (lengthBytes - 1 - i))) & 0xFF);
    hello.append(certificateDer);
    return hello;
}

// Neither ok nor incomplete means a final refusal, given at the first byte that differs. Empty
// input counts as incomplete.
Hello parseHello(std::string_view bytes) {
    Hello h;
    const std::size_t head = helloMagic.size() + 1 + lengthBytes;
    const std::size_t seen = std::min(bytes.size(), helloMagic.size());
    if (bytes.substr(0, seen) != helloMagic.substr(0, seen)) return h;
    if (bytes.size() < head) {
        h.incomplete = true;
        return h;
    }
    const char role = bytes[helloMagic.size()];
    if (role != 'C' && role != 'S') return h;
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < lengthBytes; ++i)
        n = (n << 8) | static_cast<unsigned char>(bytes[helloMagic.size() + 1 + i]);
    if (bytes.size() < head + n) {
        h.incomplete = true;
        return h;
    }
    h.ok = true;
    h.role = role == 'C' ? platform::TlsRole::Client : platform::TlsRole::Server;
    h.certificate = std::string(bytes.substr(head, n));
    // Bytes past this length already belong to the session: a 300-byte certificate gives 13 + 300
    // = 313.
    h.length = head + n;
    return h;
}

}  // namespace qb::sim
