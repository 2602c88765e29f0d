/*
 * Translates text between UTF-8 and five single-byte code pages, and folds letter case for
 * searching. A CodePage is built once from one of the constant tables: a direct array serves byte
 * to character, a sorted array serves character to byte, and a fold array is derived from both.
 * Conversions copy runs of ASCII whole and take other characters one by one. The free functions
 * below share one decoder, decodeAt, which moves at least one byte per call, so loops over it end
 * even on malformed input.
 */
#include "core/codepage.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace qb::core {

namespace {

using Table = std::array<char32_t, 128>;

// Bytes 0x80 to 0xFF of each page, from the published mappings. Windows-1252 leaves 0x81,
// 0x8D, 0x8F, 0x90 and 0x9D unassigned and Windows-1251 0x98: they hold the control
// character of their own value, as in the ISO pages.
constexpr Table windows1252 = {
    {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
     0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
     0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
     0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
     0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
     0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
     0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
     0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
     0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
     0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF}};
constexpr Table windows1251 = {
    {0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
     0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
     0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
     0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
     0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
     0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
     0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
     0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
     0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
     0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
     0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F}};
constexpr Table iso88591 = {
    {0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087, 0x0088, 0x0089, 0x008A, 0x008B,
     0x008C, 0x008D, 0x008E, 0x008F, 0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,
     0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
     0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
     0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
     0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
     0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
     0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
     0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
     0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
     0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF}};
constexpr Table iso88592 = {
    {0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087, 0x0088, 0x0089, 0x008A, 0x008B,
     0x008C, 0x008D, 0x008E, 0x008F, 0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,
     0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F, 0x00A0, 0x0104, 0x02D8, 0x0141,
     0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,
     0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161, 0x015F, 0x0165,
     0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
     0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
     0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
     0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
     0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
     0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9}};
constexpr Table iso885915 = {
    {0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087, 0x0088, 0x0089, 0x008A, 0x008B,
     0x008C, 0x008D, 0x008E, 0x008F, 0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,
     0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
     0x20AC, 0x00A5, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
     0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x017D, 0x00B5, 0x00B6, 0x00B7, 0x017E, 0x00B9, 0x00BA, 0x00BB,
     0x0152, 0x0153, 0x0178, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
     0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
     0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
     0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
     0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
     0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF}};

// A page only points at its table, which is a constant of static life, so copying a Page is cheap
// and its pointers stay valid.
struct Page {
    const char* name;
    const Table* high;
};
// The first entry is the default page, and names() keeps this order. The names here must be in
// lower case, since named() lowers only the name it is given.
constexpr Page pages[] = {{"windows-1252", &windows1252},
                          {"windows-1251", &windows1251},
                          {"iso-8859-1", &iso88591},
                          {"iso-8859-2", &iso88592},
                          {"iso-8859-15", &iso885915}};

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative, hence the cast to unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The Latin letters these pages hold, besides ASCII and Latin-1: Latin Extended-A.
char32_t lowerLatinExtended(char32_t c) {
    // This capital's small letter lies in Latin-1, outside the block, so the pair rule below can't
    // find it.
    if (c == 0x178) return 0xFF;
    // Capital and small letter are neighbours here, but in some ranges the capital is even (0x160
    // to 0x161) and in others odd (0x141 to 0x142). Code points between the ranges, such as 0x131
    // and 0x138, belong to no such pair and come back unchanged.
    const bool evenUpper =
        (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((evenUpper && c % 2 == 0) || (oddUpper && c % 2 == 1)) return c + 1;
    return c;
}

// Greek capitals, with their accented forms.
char32_t lowerGreek(char32_t c) {
    // 0x3A2 is left out because no character is assigned there. The accented capitals below lie at
    // irregular distances from their small letters, so each group has its own offset: 0x388 gives
    // 0x3AD and 0x38E gives 0x3CD.
    if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 0x20;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    if (c == 0x3C2) return 0x3C3;  // the final sigma finds the sigma
    return c;
}

}  // namespace

char32_t lowerCase(char32_t c) {
    if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 0x20 : c;
    // 0xD7 is the multiplication sign; adding 0x20 would turn it into the division sign, 0xF7.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    // The Cyrillic capitals before 0x410 lie 0x50 from their small letters, not 0x20: 0x401 gives
    // 0x451.
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c == 0x490) return 0x491;
    if (c >= 0x370 && c <= 0x3FF) return lowerGreek(c);
    return lowerLatinExtended(c);
}

CodePage::CodePage() : CodePage(pages[0].name, *pages[0].high) {}

// The order of the loops matters: fold_ is filled through toByte, which needs high_ complete and
// sorted, and it reads chars_. The lower half of every page is plain ASCII, so a table holds just
// the upper 128 characters.
CodePage::CodePage(std::string name, const Table& high) : name_(std::move(name)) {
    for (int b = 0; b < 128; ++b) chars_[b] = static_cast<char32_t>(b);
    for (int b = 0; b < 128; ++b) chars_[128 + b] = high[b];
    for (int b = 0; b < 128; ++b) high_[b] = {high[b], static_cast<char>(128 + b)};
    std::sort(high_.begin(), high_.end());
    for (int b = 0; b < 256; ++b) {
        // Folding goes by way of Unicode: in windows-1252 byte 0x8A is 0x160, its small letter is
        // 0x161, and that is byte 0x9A. A byte whose small letter is not on the page folds to
        // itself.
        const auto lower = toByte(lowerCase(chars_[b]));
        fold_[b] = lower ? *lower : static_cast<unsigned char>(b);
    }
}

std::optional<CodePage> CodePage::named(std::string_view name) {
    const std::string wanted = lowerAscii(name);
    // The whole name must match after lowering; there are no aliases, so "latin1" finds nothing.
    for (const Page& p : pages)
        if (wanted == p.name) return CodePage(p.name, *p.high);
    return std::nullopt;
}

std::vector<std::string> CodePage::names() {
    std::vector<std::string> out;
    for (const Page& p : pages) out.emplace_back(p.name);
    return out;
}

std::optional<unsigned char> CodePage::toByte(char32_t c) const {
    if (c < 0x80) return static_cast<unsigned char>(c);
    const auto it =
        std::lower_bound(high_.begin(), high_.end(), std::pair(c, '\0'),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    // lower_bound gives the first entry not below c, which may be a larger character, so equality
    // must still be checked. The cast on return undoes the possibly negative char kept in high_.
    if (it == high_.end() || it->first != c) return std::nullopt;
    return static_cast<unsigned char>(it->second);
}

void CodePage::put(char32_t c, Encoded& out) const {
    if (const auto b = toByte(c)) {
        out.bytes += static_cast<char>(*b);
        return;
    }
    out.bytes += '?';
    if (out.unheld.find(c) == std::u32string::npos) out.unheld += c;
}

CodePage::Encoded CodePage::fromUnicode(std::u32string_view text) const {
    Encoded out;
    // Each character becomes exactly one byte, "?" included, so this room is enough.
    out.bytes.reserve(text.size());
    for (const char32_t c : text) put(c, out);
    return out;
}

namespace {

// Where the run of ASCII that begins at i ends.
std::size_t asciiRunEnd(std::string_view s, std::size_t i) {
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

}  // namespace

std::string CodePage::toUtf8(std::string_view bytes) const {
    std::string out;
    // The extra quarter is an estimate for characters that grow to two or three bytes; the string
    // still grows if it falls short.
    out.reserve(bytes.size() + bytes.size() / 4);
    // Most text is ASCII, the same bytes in both: it is copied a run at a time.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t end = asciiRunEnd(bytes, i);
        out.append(bytes, i, end - i);
        if (end == bytes.size()) break;
        appendUtf8(out, toUnicode(static_cast<unsigned char>(bytes[end])));
        // The loop's ++i then steps over the byte just converted. For windows-1252 bytes 61 E9 62,
        // "a" is copied, E9 becomes C3 A9, and the next run starts at index 2.
        i = end;
    }
    return out;
}

CodePage::Encoded CodePage::fromUtf8(std::string_view utf8) const {
    Encoded out;
    // Each decoded character uses up at least one byte of input and yields one byte, so the result
    // is never longer than the input.
    out.bytes.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t end = asciiRunEnd(utf8, i);
        out.bytes.append(utf8, i, end - i);
        i = end;
        // decodeAt moves i, which is why the loop has no step of its own. A malformed byte arrives
        // as U+FFFD, which none of these pages hold, so it goes out as "?" and is listed in
        // unheld.
        if (i < utf8.size()) put(decodeAt(utf8, i), out);
    }
    return out;
}

// Stops at the first character without a byte. Empty text is held; malformed text is not, because
// it decodes to U+FFFD.
bool CodePage::holds(std::string_view utf8) const {
    for (std::size_t i = 0; i < utf8.size();)
        if (!toByte(decodeAt(utf8, i))) return false;
    return true;
}

// i must be below s.size() on entry, as the first byte is read unchecked. The lead byte gives the
// length and top bits, and each following byte adds six: E2 82 AC goes 0x2, 0x82, 0x20AC.
char32_t decodeAt(std::string_view s, std::size_t& i) {
    // The smallest value that needs 0, 1, 2 or 3 extra bytes, indexed by extra. C0 80 decodes to
    // 0, below 0x80, and is refused as over-long.
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    std::size_t extra = 0;
    char32_t c = 0;
    bool ok = true;
    if ((b >> 5) == 0x6) {
        extra = 1;
        c = b & 0x1F;
    } else if ((b >> 4) == 0xE) {
        extra = 2;
        c = b & 0x0F;
    } else if ((b >> 3) == 0x1E) {
        extra = 3;
        c = b & 0x07;
    } else {
        ok = false;
    }
    for (std::size_t k = 1; ok && k <= extra; ++k) {
        // Past the end a 0 stands in, which fails the continuation test, so a character cut off at
        // the end is malformed and nothing is read beyond the view.
        const auto n = i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
        ok = (n & 0xC0) == 0x80;
        c = (c << 6) | (n & 0x3F);
    }
    // Over-long forms, surrogates and values beyond Unicode are no characters.
    if (ok && (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
        // Only the first byte is given up, so a good character right after a broken one is not
        // lost. A lone E2 82 therefore yields two U+FFFD.
        ++i;
        return U'\uFFFD';
    }
    i += extra + 1;
    return c;
}

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out += decodeAt(s, i);
    return out;
}

// Picks the shortest form for c, six bits to each byte after the first: 0xE9 becomes C3 A9. c is
// not checked, so callers must pass a real character, as decodeAt does.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    // A lower bound, exact for pure ASCII; longer characters make the string grow.
    out.reserve(text.size());
    for (const char32_t c : text) appendUtf8(out, c);
    return out;
}

bool isAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char b) { return static_cast<unsigned char>(b) < 0x80; });
}

std::string validUtf8(std::string_view bytes) {
    // Most text is ASCII, which is valid as it stands.
    if (isAscii(bytes)) return std::string(bytes);
    // Well-formed characters come through this round trip byte for byte; only malformed bytes
    // change.
    return encodeUtf8(decodeUtf8(bytes));
}

bool replaceControls(std::string& utf8) {
    const auto control = [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); };
    const auto plain = [](char b) {
        const auto u = static_cast<unsigned char>(b);
        // C1 controls are written C2 80 to C2 9F, so 0xC2 is the lowest lead byte that matters.
        // Bytes from 0x80 to 0xC1 can't begin a character and pass here.
        return u >= 0x20 && u != 0x7F && u < 0xC2;
    };
    // Most text holds no byte that could begin one: it is left as it stands.
    if (std::all_of(utf8.begin(), utf8.end(), plain)) return false;
    std::u32string text = decodeUtf8(utf8);
    // Without a control the string is left untouched, malformed bytes included. Once one is found
    // the whole text is written anew, and malformed bytes become U+FFFD too.
    if (std::none_of(text.begin(), text.end(), control)) return false;
    std::replace_if(text.begin(), text.end(), control, U'\uFFFD');
    utf8 = encodeUtf8(text);
    return true;
}

// Counts the bytes that are not continuation bytes, one per character in valid UTF-8: "aé" has
// three bytes and gives 2. Nothing is decoded or validated.
std::size_t utf8Length(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char b) {
        return (static_cast<unsigned char>(b) & 0xC0) != 0x80;
    }));
}

void foldCase(std::string_view utf8, std::string& out) {
    // out is emptied before utf8 is read, so utf8 must not be a view of out.
    out.clear();
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        // ASCII a byte at a time; a longer character is read whole and written folded.
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 0x20 : b);
            ++i;
            continue;
        }
        // Malformed bytes come out as U+FFFD, so the folded text is valid UTF-8.
        appendUtf8(out, lowerCase(decodeAt(utf8, i)));
    }
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    std::string t, p;
    foldCase(text, t);
    foldCase(part, p);
    // Comparing bytes is enough: in valid UTF-8 a match can't begin in the middle of a character.
    // An empty part is found in every text.
    return t.find(p) != std::string::npos;
}

}  // namespace qb::core
