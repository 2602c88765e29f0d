#include "discovery/announcement.h"

#include <algorithm>

#include "core/codepage.h"

namespace qb::discovery {

namespace {

constexpr unsigned char kindAnnouncement = 1;
constexpr unsigned char kindQuery = 2;

void putShortText(std::string& out, std::string_view s) {
    out += static_cast<char>(s.size());
    out += s;
}

// Reads the datagram front to back; any read past its end fails the whole parse.
class Reader {
public:
    explicit Reader(std::string_view b) : b_(b) {}
    std::optional<unsigned> byte() {
        if (at_ >= b_.size()) return std::nullopt;
        return static_cast<unsigned char>(b_[at_++]);
    }
    std::optional<std::string_view> bytes(std::size_t n) {
        if (b_.size() - at_ < n) return std::nullopt;
        const auto s = b_.substr(at_, n);
        at_ += n;
        return s;
    }
    std::optional<std::string_view> shortText(std::size_t max) {
        const auto n = byte();
        if (!n || *n > max) return std::nullopt;
        return bytes(*n);
    }

private:
    std::string_view b_;
    std::size_t at_ = 0;
};

bool validFingerprint(std::string_view f) {
    return f.size() <= fingerprintBytesMax && validNodeId(f.empty() ? "00000000" : f);
}

}  // namespace

bool validNodeId(std::string_view id) {
    if (id.size() < nodeIdBytesMin || id.size() > nodeIdBytesMax) return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

bool validName(std::string_view name) {
    if (name.size() > nameBytesMax) return false;
    const std::u32string text = core::decodeUtf8(name);
    // Malformed bytes come back as U+FFFD; a text that does not survive the round trip was
    // not UTF-8.
    if (core::encodeUtf8(text) != name) return false;
    return std::none_of(text.begin(), text.end(),
                        [](char32_t c) { return c < 0x20 || c == 0x7f || c == 0xfffd; });
}

std::string announcedName(std::string_view utf8) {
    std::string out;
    for (char32_t c : core::decodeUtf8(utf8)) {
        if (c < 0x20 || c == 0x7f || c == 0xfffd) continue;
        const std::string one = core::encodeUtf8(std::u32string_view(&c, 1));
        if (out.size() + one.size() > nameBytesMax) break;
        out += one;
    }
    return out;
}

std::string encodeAnnouncement(const Announcement& a) {
    if (!validNodeId(a.nodeId) || !validName(a.name) || a.port < 1 || a.port > 65535 ||
        a.lanes.size() > lanesMax || !validFingerprint(a.fingerprint))
        return {};
    std::string out(datagramMagic);
    out += static_cast<char>(datagramVersion);
    out += static_cast<char>(kindAnnouncement);
    putShortText(out, a.nodeId);
    out += static_cast<char>(a.port >> 8);
    out += static_cast<char>(a.port & 0xff);
    putShortText(out, a.name);
    out += static_cast<char>(a.lanes.size());
    for (int lane : a.lanes) {
        if (lane < 1 || lane > 255) return {};
        out += static_cast<char>(lane);
    }
    putShortText(out, a.fingerprint);
    return out;
}

std::string encodeQuery(const std::string& nodeId) {
    if (!validNodeId(nodeId)) return {};
    std::string out(datagramMagic);
    out += static_cast<char>(datagramVersion);
    out += static_cast<char>(kindQuery);
    putShortText(out, nodeId);
    return out;
}

std::optional<Datagram> parseDatagram(std::string_view bytes) {
    if (bytes.size() > datagramBytesMax) return std::nullopt;
    Reader r(bytes);
    const auto magic = r.bytes(datagramMagic.size());
    if (!magic || *magic != datagramMagic) return std::nullopt;
    // A later version keeps this layout and only adds fields at the end.
    const auto version = r.byte();
    const auto kind = r.byte();
    if (!version || *version < 1 || !kind) return std::nullopt;
    Datagram d;
    const auto id = r.shortText(nodeIdBytesMax);
    if (!id || !validNodeId(*id)) return std::nullopt;
    d.facts.nodeId = std::string(*id);
    if (*kind == kindQuery) {
        d.kind = Datagram::Kind::Query;
        return d;
    }
    if (*kind != kindAnnouncement) return std::nullopt;
    const auto hi = r.byte(), lo = r.byte();
    if (!hi || !lo) return std::nullopt;
    d.facts.port = static_cast<int>(*hi << 8 | *lo);
    const auto name = r.shortText(nameBytesMax);
    if (d.facts.port == 0 || !name || !validName(*name)) return std::nullopt;
    d.facts.name = std::string(*name);
    const auto lanes = r.byte();
    if (!lanes || *lanes > lanesMax) return std::nullopt;
    for (unsigned i = 0; i < *lanes; ++i) {
        const auto lane = r.byte();
        if (!lane || *lane == 0) return std::nullopt;
        d.facts.lanes.push_back(static_cast<int>(*lane));
    }
    const auto fingerprint = r.shortText(fingerprintBytesMax);
    if (!fingerprint || !validFingerprint(*fingerprint)) return std::nullopt;
    d.facts.fingerprint = std::string(*fingerprint);
    return d;
}

}  // namespace qb::discovery
