/*
 * Converts between key hashes and the texts people compare. formatNodeId writes a 32-byte digest
 * as base32, adds a check letter to each quarter and groups the result; parseNodeId undoes these
 * steps and refuses a text that fails one. For the short code, shortCodeInput builds the bytes
 * that the caller hashes, and formatShortCode cuts that hash to eight digits.
 */
#include "identity/nodeid.h"

#include <algorithm>
#include <cstdint>

namespace qb::identity {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::size_t quarterLetters = 13;
constexpr std::size_t idLetters = 52;  // 256 bits, 5 to a letter, the last one padded
constexpr std::size_t groupLetters = 7;

// Lower case counts as upper case; -1 marks a character outside the alphabet, such as 0, 1, 8 or
// 9.
int letterValue(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const auto at = alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string base32(const platform::Sha256& digest) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::uint8_t byte : digest) {
        // At most 12 bits are waiting at a time, so bits already written may fall off the top of
        // the buffer unharmed.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            out += alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // 256 bits fill 51 letters and leave 1 bit, which moves to the top of the last letter: that
    // letter is A or Q.
    if (bits > 0) out += alphabet[(buffer << (5 - bits)) & 31];
    return out;
}

}  // namespace

std::optional<char> luhn32CheckLetter(std::string_view letters) {
    // From the right, every other value is doubled; a doubled value's two base-32 digits are
    // added. Catches every single wrong letter, and every swap of two neighbours but that of
    // the letters A and 7 (values 0 and 31).
    int factor = 2;
    int sum = 0;
    for (auto it = letters.rbegin(); it != letters.rend(); ++it) {
        const int value = letterValue(*it);
        if (value < 0) return std::nullopt;
        const int addend = factor * value;
        // Value 31 doubled is 62, that is 1 and 30 in base 32, and adds 31. The text "B" alone
        // (value 1) gives the sum 2, so its check letter is that of value 30, "6".
        sum += addend / 32 + addend % 32;
        factor = factor == 2 ? 1 : 2;
    }
    return alphabet[static_cast<std::size_t>((32 - sum % 32) % 32)];
}

std::string formatNodeId(const platform::Sha256& digest) {
    const std::string letters = base32(digest);
    std::string checked;
    for (std::size_t at = 0; at < idLetters; at += quarterLetters) {
        const std::string_view quarter = std::string_view(letters).substr(at, quarterLetters);
        checked.append(quarter);
        // base32 writes only letters of the alphabet, so there is a check letter to take.
        checked += *luhn32CheckLetter(quarter);
    }
    std::string out;
    for (std::size_t at = 0; at < checked.size(); at += groupLetters) {
        if (!out.empty()) out += '-';
        out.append(checked, at, groupLetters);
    }
    return out;
}

std::optional<platform::Sha256> parseNodeId(std::string_view text) {
    std::string letters;
    for (char c : text) {
        if (c == '-' || c == ' ') continue;
        if (letterValue(c) < 0) return std::nullopt;
        letters += static_cast<char>(alphabet[static_cast<std::size_t>(letterValue(c))]);
    }
    if (letters.size() != idLetters + idLetters / quarterLetters) return std::nullopt;
    std::string plain;
    for (std::size_t at = 0; at < letters.size(); at += quarterLetters + 1) {
        const std::string_view quarter = std::string_view(letters).substr(at, quarterLetters);
        if (luhn32CheckLetter(quarter) != letters[at + quarterLetters]) return std::nullopt;
        plain.append(quarter);
    }
    platform::Sha256 digest{};
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t out = 0;
    for (char c : plain) {
        buffer = (buffer << 5) | static_cast<std::uint32_t>(letterValue(c));
        bits += 5;
        // 52 letters carry 260 bits and 32 bytes take 256; the 4 left over are the padding tested
        // below.
        if (bits >= 8 && out < digest.size()) {
            digest[out++] = static_cast<std::uint8_t>(buffer >> (bits - 8));
            bits -= 8;
        }
    }
    // The last letter's padding bits are zero in an ID this node wrote.
    if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return digest;
}

std::string shortCodeInput(std::string_view keyA, std::string_view keyB) {
    if (keyB < keyA) std::swap(keyA, keyB);
    std::string out;
    for (std::string_view key : {keyA, keyB}) {
        // The length before each key keeps the border between them in the hash: "ab" with "c" and
        // "a" with "bc" give different bytes.
        const auto n = static_cast<std::uint32_t>(key.size());
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
        out.append(key);
    }
    return out;
}

std::string formatShortCode(const platform::Sha256& digest) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | digest[i];
    std::string digits = std::to_string(value % 100000000u);
    // A value of 4172290 has seven digits and gets a zero in front, which makes "0417 2290".
    digits.insert(0, 8 - digits.size(), '0');
    return digits.substr(0, 4) + " " + digits.substr(4);
}

}  // namespace qb::identity
