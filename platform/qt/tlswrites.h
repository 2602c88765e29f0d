#pragma once
// How many of the bytes written into a TLS session are on their way to the peer. Qt tells
// written bytes as they enter the session, before they are encrypted, and keeps the encrypted
// bytes in a buffer of its own without bound; the owner paces what it sends by what has left,
// so the bytes are told on only as that buffer empties.

#include <cstddef>

namespace qb::platform::qt {

class TlsWrites {
public:
    void clear() { held_ = 0; }
    // The session took these bytes.
    void took(std::size_t bytes) { held_ += bytes; }
    // The bytes taken that are now on their way, with encryptedWaiting bytes still in Qt's
    // buffer: each byte is told once, in order. The encrypted bytes are a little more than the
    // plain ones, so a byte is never told early.
    std::size_t release(std::size_t encryptedWaiting) {
        if (held_ <= encryptedWaiting) return 0;
        const std::size_t gone = held_ - encryptedWaiting;
        held_ = encryptedWaiting;
        return gone;
    }
    std::size_t held() const { return held_; }

private:
    std::size_t held_ = 0;
};

}  // namespace qb::platform::qt
