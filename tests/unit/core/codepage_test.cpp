// The code pages of the wire: every byte one character and back, the characters of the
// published mappings, what cannot be held, case folding, and the UTF-8 of the other side.

#include "core/codepage.h"

#include <gtest/gtest.h>

#include <set>

namespace qb::core {
namespace {

// Looks a page up by name for the tests below. An unknown name is recorded as a failure that shows
// the name, but the test goes on with a default-made page, which is windows-1252, because reading
// an empty optional would throw. Mismatches that follow such a failure may come from that fallback
// page.
CodePage page(const char* name) {
    const auto cp = CodePage::named(name);
    EXPECT_TRUE(cp.has_value()) << name;
    return cp.value_or(CodePage());
}

TEST(CodePage, EveryByteOfEveryPageIsOneCharacterAndBack) {
    for (const std::string& name : CodePage::names()) {
        SCOPED_TRACE(name);
        const CodePage cp = page(name.c_str());
        std::string all;
        // Insertion reports false for a character already present, so two bytes that map to one
        // character are caught even though each lookup alone looks fine.
        std::set<char32_t> seen;
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            const char32_t c = cp.toUnicode(byte);
            // The lower half is ASCII on every page; only bytes from 0x80 up may differ between
            // pages.
            if (b < 0x80) {
                EXPECT_EQ(c, static_cast<char32_t>(b)) << b;
            }
            EXPECT_TRUE(seen.insert(c).second) << "two bytes hold " << static_cast<int>(c);
            EXPECT_EQ(cp.toByte(c), byte) << b;
            // Gathers all 256 bytes in order, the zero byte included, since the string counts its
            // length and does not stop there.
            all += static_cast<char>(byte);
        }
        // Both ways in one text: to UTF-8 and back loses and adds nothing.
        const CodePage::Encoded back = cp.fromUtf8(cp.toUtf8(all));
        EXPECT_EQ(back.bytes, all);
        EXPECT_TRUE(back.unheld.empty());
    }
}

TEST(CodePage, HoldsTheCharactersOfThePublishedMappings) {
    struct Case {
        const char* page;
        unsigned char byte;
        char32_t c;
    };
    // Several rows put one byte on different pages to show that the page decides: 0x80 is U+20AC
    // on windows-1252, U+0402 on windows-1251 and U+0080 on iso-8859-1, while 0xA4 is the euro
    // sign only on iso-8859-15.
    const Case cases[] = {
        {"windows-1252", 0x80, 0x20AC},  // €
        {"windows-1252", 0x8A, 0x0160},  // Š
        {"windows-1252", 0x9F, 0x0178},  // Ÿ
        {"windows-1252", 0xA4, 0x00A4},  // ¤
        {"windows-1252", 0xE9, 0x00E9},  // é
        // The five bytes Windows-1252 leaves unassigned hold the controls of their value.
        {"windows-1252", 0x81, 0x0081},
        {"windows-1252", 0x8D, 0x008D},
        {"windows-1252", 0x8F, 0x008F},
        {"windows-1252", 0x90, 0x0090},
        {"windows-1252", 0x9D, 0x009D},
        {"windows-1251", 0x80, 0x0402},  // Ђ
        {"windows-1251", 0x88, 0x20AC},  // €
        {"windows-1251", 0x98, 0x0098},  // unassigned
        {"windows-1251", 0xA8, 0x0401},  // Ё
        {"windows-1251", 0xC0, 0x0410},  // А
        {"windows-1251", 0xFF, 0x044F},  // я
        {"iso-8859-1", 0x80, 0x0080},
        {"iso-8859-1", 0xA4, 0x00A4},
        {"iso-8859-2", 0xA1, 0x0104},   // Ą
        {"iso-8859-2", 0xA3, 0x0141},   // Ł
        {"iso-8859-2", 0xFF, 0x02D9},   // ˙
        {"iso-8859-15", 0xA4, 0x20AC},  // €
        {"iso-8859-15", 0xBC, 0x0152},  // Œ
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + std::to_string(c.byte));
        EXPECT_EQ(page(c.page).toUnicode(c.byte), c.c);
    }
}

TEST(CodePage, IsChosenByNameAndWindows1252ByDefault) {
    EXPECT_EQ(CodePage().name(), "windows-1252");
    EXPECT_EQ(CodePage::names().front(), "windows-1252");
    // The lookup disregards letter case, and name() gives back the lower-case spelling whatever
    // was asked for.
    EXPECT_EQ(page("Windows-1251").name(), "windows-1251");
    EXPECT_EQ(page("ISO-8859-2").name(), "iso-8859-2");
    // Neither an alias nor a real but unsupported page falls back to the default: the caller gets
    // an empty optional.
    for (const char* unknown : {"", "utf-8", "cp1252", "windows-1250"})
        EXPECT_FALSE(CodePage::named(unknown).has_value()) << unknown;
}

TEST(CodePage, WhatItCannotHoldGoesAsAQuestionMarkAndIsNamedOnce) {
    struct Case {
        const char* page;
        std::u32string text;
        std::string bytes;
        std::u32string unheld;
    };
    const Case cases[] = {
        {"windows-1252", U"caf\u00e9 \u20ac", "caf\xe9 \x80", U""},
        {"windows-1252", U"\u0436a\u0436\u65e5?", "?a???", U"\u0436\u65e5"},
        {"windows-1251", U"\u0436 \u00e9", "\xe6 ?", U"\u00e9"},
        {"iso-8859-1", U"\u20ac", "?", U"\u20ac"},
        {"iso-8859-15", U"\u20ac \u00a4", "\xa4 ?", U"\u00a4"},
        {"windows-1252", U"\U0001F600", "?", U"\U0001F600"},
    };
    for (const Case& c : cases) {
        // The parentheses make a string of the right-hand part first; without them two plain
        // character pointers would be added, which does not compile.
        SCOPED_TRACE(c.page + (" " + c.bytes));
        const CodePage::Encoded e = page(c.page).fromUnicode(c.text);
        EXPECT_EQ(e.bytes, c.bytes);
        EXPECT_EQ(e.unheld, c.unheld);
    }
}

TEST(CodePage, FoldsTheCapitalLettersOfEachPage) {
    struct Case {
        const char* page;
        unsigned char upper, lower;
    };
    // No single offset leads from capital to small letter: 0xC9 to 0xE9 is 0x20, 0x8A to 0x9A is
    // 0x10, 0x9F to 0xFF is 0x60. Nor may 0x20 be added to a whole range, as 0xD7 would then turn
    // into the division sign at 0xF7.
    const Case cases[] = {
        {"windows-1252", 'A', 'a'},   {"windows-1252", 0xC9, 0xE9},  // É é
        {"windows-1252", 0x8A, 0x9A},                                // Š š
        {"windows-1252", 0x8C, 0x9C},                                // Œ œ
        {"windows-1252", 0x9F, 0xFF},                                // Ÿ ÿ
        {"windows-1252", 0xD7, 0xD7},                                // × is no letter
        {"windows-1252", 0xDF, 0xDF},                                // ß has no capital here
        {"windows-1251", 0xC0, 0xE0},                                // А а
        {"windows-1251", 0xDF, 0xFF},                                // Я я
        {"windows-1251", 0xA8, 0xB8},                                // Ё ё
        {"windows-1251", 0x80, 0x90},                                // Ђ ђ
        {"windows-1251", 0xA5, 0xB4},                                // Ґ ґ
        {"windows-1251", 'Z', 'z'},   {"iso-8859-2", 0xA1, 0xB1},    // Ą ą
        {"iso-8859-2", 0xA3, 0xB3},                                  // Ł ł
        {"iso-8859-2", 0xAC, 0xBC},                                  // Ź ź
        {"iso-8859-2", 0xC8, 0xE8},                                  // Č č
        {"iso-8859-15", 0xBE, 0xFF},                                 // Ÿ ÿ
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + std::to_string(c.upper));
        const CodePage cp = page(c.page);
        EXPECT_EQ(cp.fold(c.upper), c.lower);
        // Folding a small letter changes nothing, so folding twice equals folding once.
        EXPECT_EQ(cp.fold(c.lower), c.lower);
    }
}

// The node's text is UTF-8: the match in it finds, without regard to case, every pair of
// letters that some page folds, and Greek besides.
TEST(Utf8, TheMatchIgnoresTheCaseOfEveryLetterAPageFoldsAndOfGreek) {
    for (const std::string& name : CodePage::names()) {
        SCOPED_TRACE(name);
        const CodePage cp = page(name.c_str());
        for (int b = 0; b < 256; ++b) {
            const auto upper = static_cast<unsigned char>(b);
            const std::string u = cp.toUtf8(std::string(1, static_cast<char>(upper)));
            const std::string l = cp.toUtf8(std::string(1, static_cast<char>(cp.fold(upper))));
            // The two checks swap the roles, so case must be ignored in the text as well as in the
            // part sought. The letters around u make the match start inside the text. A byte
            // without a small form gives equal strings and simply has to find itself.
            EXPECT_TRUE(containsIgnoringCase("x" + u + "y", l)) << b;
            EXPECT_TRUE(containsIgnoringCase(l, u)) << b;
        }
    }
    struct Case {
        const char* text;
        const char* part;
        bool found;
    };
    // An empty part is found in any text, and a part longer than the text is not found. The sigma
    // row needs the capital to match the final form too, not just the usual small one.
    const Case cases[] = {
        {"ΚΑΛΗΜΕΡΑ", "καλη", true}, {"Άννα", "άν", true},  // Ά ά
        {"Ώρα", "ώ", true},                                // Ώ ώ
        {"ΛΌΓΟΣ", "λόγος", true},                          // final ς
        {"café", "cafe", false},                           // no accent is lost
        {"日本", "本", true},       {"🙂 ok", "🙂", true},
        {"abc", "", true},          {"ab", "abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.part);
        EXPECT_EQ(containsIgnoringCase(c.text, c.part), c.found);
    }
}

TEST(Utf8, ValidTextIsKeptAndEachBadByteBecomesAReplacementCharacter) {
    struct Case {
        std::string bytes, valid;
        std::size_t characters;
    };
    // The lengths count characters, not bytes: the second row has 5 characters in 11 bytes. In the
    // last row two bytes of an unfinished three-byte sequence become two replacements, and the x
    // after them survives.
    const Case cases[] = {
        {"plain, text", "plain, text", 11},
        {"Λέα 🙂", "Λέα 🙂", 5},
        {"caf\xe9", "caf\ufffd", 4},
        {"\xe2\x82x", "\ufffd\ufffdx", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(validUtf8(c.bytes), c.valid);
        // Measures the expected text, not the result above, so a wrong repair cannot distort the
        // count.
        EXPECT_EQ(utf8Length(c.valid), c.characters);
    }
}

TEST(Utf8, MalformedBytesEachReadAsOneReplacementCharacter) {
    struct Case {
        std::string bytes;
        std::u32string text;
    };
    // Decoded without checks, the over-long pair would give 0x2F, the surrogate 0xD800 and the
    // last four-byte row 0x110000, one past the highest code point. Each is refused byte by byte,
    // so n bad bytes give n replacements.
    const Case cases[] = {
        {"a\xc3\xa9", U"a\u00e9"},
        {"\xe2\x82\xac", U"\u20ac"},
        {"\xf0\x9f\x98\x80", U"\U0001F600"},
        {"\xe9t\xe9", U"\ufffdt\ufffd"},                    // Latin-1 bytes
        {"\xe2\x82", U"\ufffd\ufffd"},                      // cut off at the end
        {"\xc0\xaf", U"\ufffd\ufffd"},                      // over-long "/"
        {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},            // a surrogate
        {"\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},  // beyond Unicode
        {"\x80z", U"\ufffdz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(decodeUtf8(c.bytes), c.text);
    }
    // Only the first three rows are well formed and can be encoded back to their bytes; a
    // replacement character no longer tells which byte it stood for. Those rows must therefore
    // stay at the front of the table.
    for (const Case& c : {cases[0], cases[1], cases[2]}) EXPECT_EQ(encodeUtf8(c.text), c.bytes);
}

}  // namespace
}  // namespace qb::core
