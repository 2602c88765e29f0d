#pragma once
// The simulated sockets' stand-in for TLS: the shape of a session without its cryptography.
// Each side's hello carries its role and its certificate; the session's bytes are scrambled,
// so that nothing of them reads as the plain bytes they carry.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/socket.h"

namespace qb::sim {

// The session's bytes both ways: scrambling twice gives the bytes back.
std::string scramble(std::string_view bytes);
// The DER of the first certificate of a PEM text; empty when there is none.
std::string certificateDer(std::string_view pem);
std::string helloOf(platform::TlsRole role, std::string_view certificateDer);

struct Hello {
    bool incomplete = false;  // more bytes are needed to tell
    bool ok = false;          // a hello: not, when the bytes are anything else
    platform::TlsRole role = platform::TlsRole::Client;
    std::string certificate;
    std::size_t length = 0;  // of the hello, in bytes
};
Hello parseHello(std::string_view bytes);

}  // namespace qb::sim
