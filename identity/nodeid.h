#pragma once
// How a node's ID and a connection's short code are written for people to read aloud and
// compare.

#include <optional>
#include <string>
#include <string_view>

#include "platform/keystore.h"

namespace qb::identity {

// The SHA-256 of the node's public key in base32 (A-Z, 2-7; 52 letters), cut into four
// quarters of 13 letters, each followed by its check letter (Luhn mod 32), and written as
// eight groups of seven separated by "-".
std::string formatNodeId(const platform::Sha256& digest);
// The digest an ID names, read leniently (lower case, blanks and "-" anywhere); none when it is
// not one, a check letter included.
std::optional<platform::Sha256> parseNodeId(std::string_view text);
// The check letter of base32 letters (Luhn mod 32 over the alphabet); none for a letter
// outside it.
std::optional<char> luhn32CheckLetter(std::string_view letters);

// What both sides hash for the short code: the two public keys (DER) in byte order, each
// behind its length (4 bytes, big-endian), so either side builds the same bytes.
std::string shortCodeInput(std::string_view keyA, std::string_view keyB);
// Eight decimal digits from that hash's first 8 bytes (big-endian, modulo 10^8), written as
// two groups of four: "0417 2290".
std::string formatShortCode(const platform::Sha256& digest);

}  // namespace qb::identity
