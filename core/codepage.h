#pragma once
// The single-byte code page of the plain wire: every byte value is one character and back.
// The node holds its text (names, chat, welcome texts, file names, searches) in UTF-8, as the
// lane carries it; messages to and from a peer on the plain wire pass through this page at
// the slot's edge, and the record files keep their text in it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb::core {

class CodePage {
public:
    // Windows-1252, whose five unassigned bytes stand for the control characters of the same
    // value, so that every byte reads back as itself.
    CodePage();
    // The code page of that name (case does not matter), or none.
    static std::optional<CodePage> named(std::string_view name);
    // The names named accepts, the default first.
    static std::vector<std::string> names();

    const std::string& name() const { return name_; }

    char32_t toUnicode(unsigned char byte) const { return chars_[byte]; }
    // The byte that holds c, or none.
    std::optional<unsigned char> toByte(char32_t c) const;

    // Text that could not be held: each such character went as "?".
    struct Encoded {
        std::string bytes;
        std::u32string unheld;  // each character once, in the order met
    };
    Encoded fromUnicode(std::u32string_view text) const;

    // Bytes of this page as UTF-8, and back.
    std::string toUtf8(std::string_view bytes) const;
    Encoded fromUtf8(std::string_view utf8) const;
    // Whether the page holds every character of the UTF-8 text.
    bool holds(std::string_view utf8) const;

    // The byte of the lower-case letter for byte, itself when it is no capital of this page.
    unsigned char fold(unsigned char byte) const { return fold_[byte]; }

private:
    using Table = std::array<char32_t, 128>;
    CodePage(std::string name, const Table& high);
    // c into out: its byte, or "?" and c named as not held.
    void put(char32_t c, Encoded& out) const;

    std::string name_;
    std::array<char32_t, 256> chars_{};
    std::array<unsigned char, 256> fold_{};
    // The characters of bytes 0x80 to 0xFF with their bytes, in the order of the characters.
    std::array<std::pair<char32_t, char>, 128> high_{};
};

// UTF-8 with each malformed byte read as U+FFFD, and its making.
std::u32string decodeUtf8(std::string_view utf8);
// The character that begins at i, i moved past it; U+FFFD for a byte that begins none.
char32_t decodeAt(std::string_view utf8, std::size_t& i);
std::string encodeUtf8(std::u32string_view text);
void appendUtf8(std::string& out, char32_t c);
bool isAscii(std::string_view bytes);
// The text with each malformed byte replaced by U+FFFD: valid UTF-8 whatever came in.
std::string validUtf8(std::string_view bytes);
// Replaces each control character of the UTF-8 text (C0, DEL, C1) by U+FFFD; true when there
// was one. A name or search text passed on between nodes never carries a NUL or a line break.
bool replaceControls(std::string& utf8);
// Characters of the UTF-8 text.
std::size_t utf8Length(std::string_view utf8);
// The simple lower case of c for the letters of Latin, Greek and Cyrillic; c itself otherwise.
char32_t lowerCase(char32_t c);
// The UTF-8 text with those letters in lower case, into out (its room is kept for the next).
void foldCase(std::string_view utf8, std::string& out);
// Whether part occurs in text, both UTF-8, without regard to the case of those letters.
bool containsIgnoringCase(std::string_view text, std::string_view part);

}  // namespace qb::core
