// The texts of the record files: in the code page, byte for byte as always, while every one
// fits it; written and read back as UTF-8, whole, when one does not, and the status line says so.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/recordfile.h"
#include "unit/records/recordsnode.h"

namespace qb::recordstest {
namespace {

using Lists = std::vector<std::string>;

// A file's bytes read as a file, in pieces of one byte, so that the mark comes in three reads.
class ByteReader : public platform::FileReader {
public:
    explicit ByteReader(std::string bytes) : bytes_(std::move(bytes)) {}
    bool atEnd() override { return pos_ >= bytes_.size(); }
    std::optional<std::string> read(std::size_t) override { return bytes_.substr(pos_++, 1); }

private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

// The texts of a file of the code page as the reader gives them, and whether it took the file
// for UTF-8.
std::pair<Lists, bool> texts(const std::string& bytes, const core::CodePage& cp) {
    ByteReader in(bytes);
    records::RecordFile file(in);
    Lists out;
    while (!file.atEnd()) {
        auto t = file.nextText(cp);
        if (!t) break;
        out.push_back(*t);
    }
    return {out, file.utf8()};
}

// Every byte from 0x80 up, alone and beside every other, at the very start of a file (a bare
// record) and inside a quoted one, reads as the code page's characters: none is taken for UTF-8.
TEST(RecordCoding, EveryHighByteOfACodePageFileLoadsAsBefore) {
    for (const auto& name : core::CodePage::names()) {
        SCOPED_TRACE(name);
        const core::CodePage cp = *core::CodePage::named(name);
        for (int a = 0x80; a <= 0xFF; ++a) {
            const std::string one(1, static_cast<char>(a));
            ASSERT_EQ(texts(one + "\r\n", cp), std::make_pair(Lists{cp.toUtf8(one)}, false));
            ASSERT_EQ(texts("\"" + one + "\"\r\n", cp),
                      std::make_pair(Lists{cp.toUtf8(one)}, false));
            for (int b = 0x80; b <= 0xFF; ++b) {
                const std::string two = one + static_cast<char>(b);
                ASSERT_EQ(texts(two + "\r\n\"" + two + "\"\r\n", cp),
                          std::make_pair(Lists{cp.toUtf8(two), cp.toUtf8(two)}, false))
                    << a << " " << b;
            }
        }
        // The mark's first two bytes before any other third are the code page's too.
        for (int c = 0x80; c <= 0xFF; ++c) {
            if (c == 0xBF) continue;
            const std::string three = std::string("\xEF\xBB") + static_cast<char>(c);
            ASSERT_EQ(texts(three + "\r\n", cp), std::make_pair(Lists{cp.toUtf8(three)}, false));
        }
    }
}

TEST(RecordCoding, AFileBehindTheMarkIsReadAsUtf8) {
    const core::CodePage cp;
    EXPECT_EQ(
        texts("\xEF\xBB\xBF\"\xD0\x9A\xD0\xBE\xD1\x82 \xF0\x9F\x90\xB1\"\r\n\"\xC3\xA9\"\r\n", cp),
        std::make_pair(Lists{"\xD0\x9A\xD0\xBE\xD1\x82 \xF0\x9F\x90\xB1", "\xC3\xA9"}, true));
    EXPECT_EQ(texts("\xEF\xBB\xBF", cp), std::make_pair(Lists{}, true));
    // A byte that begins no character is read as the replacement character.
    EXPECT_EQ(texts("\xEF\xBB\xBF\"a\xFF\"\r\n", cp), std::make_pair(Lists{"a\xEF\xBF\xBD"}, true));
}

class RecordTexts : public ::testing::Test {
protected:
    std::string prefs() const { return n.app.string() + "/preferences.cfg"; }
    std::string folders() const {
        return "\"" + n.start_.string() + "\"\r\n\"" + n.start_.string() + "\"\r\n";
    }
    std::string status() { return n.form().statusMessage.get(); }
    void addFavorite(const std::string& name, const std::string& ip) {
        n.seatPeer(name, ip);
        n.form().tvwConnects.select(name + ip);
        n.node->cmdAddFavorites_Click();
        while (n.view.pendingQuestions() > 0) n.view.answer(true);
    }
    RecordsNode n;
};

// The name, the welcome text and a favourite's name as the user wrote them survive a save and
// a restart; a file of texts the code page holds is the very file it always was.
TEST_F(RecordTexts, NamesAndWelcomesSurviveASaveAndARestartInAnyScript) {
    struct Case {
        const char* what;
        std::string name, welcome;
        // The preferences' texts in the file: in windows-1252, or UTF-8 after the mark.
        std::string nameOnDisk, welcomeOnDisk;
        bool utf8;
    };
    const Case cases[] = {
        {"Latin-1", "Zo\u00eb M\u00fcller", "Gr\u00fc\u00df \u20ac", "Zo\xeb M\xfcller",
         "Gr\xfc\xdf \x80", false},
        {"Cyrillic and an emoji", "\u041a\u043e\u0442 Cat \U0001F431", "Hi",
         "\u041a\u043e\u0442 Cat \U0001F431", "Hi", true},
        {"Greek and Russian welcome", "Ann",
         "\u039a\u03b1\u03bb\u03ce\u03c2 \u03ae\u03c1\u03b8\u03b1\u03c4\u03b5\r\n\u0414\u043e\u0431"
         "\u0440\u043e \u043f\u043e\u0436\u0430\u043b\u043e\u0432\u0430\u0442\u044c",
         "Ann",
         "\u039a\u03b1\u03bb\u03ce\u03c2 \u03ae\u03c1\u03b8\u03b1\u03c4\u03b5\r\n\u0414\u043e\u0431"
         "\u0440\u043e \u043f\u043e\u0436\u0430\u043b\u043e\u0432\u0430\u0442\u044c",
         true},
        {"Latin-1 beside an emoji", "Zo\u00eb", "\U0001F600 caf\u00e9", "Zo\u00eb",
         "\U0001F600 caf\u00e9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        n.start();
        n.form().txtName = c.name;
        n.node->frmWelcome().txtWelcome = c.welcome;
        n.node->cmdSave_Click();
        EXPECT_EQ(n.read("preferences.cfg"),
                  (c.utf8 ? std::string(records::utf8Mark) : "") + "\"" + c.nameOnDisk +
                      "\"\r\n2001\r\n0\r\n0\r\n0\r\n#TRUE#\r\n#FALSE#\r\n0\r\n\"" +
                      c.welcomeOnDisk + "\"\r\n" + folders());
        EXPECT_EQ(status().find("saved as UTF-8 to ") != std::string::npos, c.utf8) << status();

        n.start();
        EXPECT_EQ(n.form().txtName.get(), c.name);
        EXPECT_EQ(n.st().welcomeMessage, c.welcome);
        EXPECT_EQ(n.node->frmWelcome().txtWelcome.get(), c.welcome);
        // The settings are what the file holds: ending asks nothing.
        EXPECT_TRUE(n.node->mayEnd([] {}));
    }
}

TEST_F(RecordTexts, FavouritesOfAnyScriptSurviveARestart) {
    n.start();
    addFavorite("Zo\u00eb", "10.0.0.2");
    EXPECT_EQ(n.read("favorites.cfg"), "\"Zo\xeb\"\r\n\"10.0.0.2\"\r\n");
    addFavorite("\u0392\u03b1\u03c3\u03af\u03bb\u03b7\u03c2 Bob", "10.0.0.3");
    EXPECT_EQ(n.read("favorites.cfg"),
              std::string(records::utf8Mark) +
                  "\"Zo\u00eb\"\r\n\"10.0.0.2\"\r\n\"\u0392\u03b1\u03c3\u03af\u03bb\u03b7\u03c2 "
                  "Bob\"\r\n\"10.0.0.3\"\r\n");
    n.start();
    EXPECT_EQ(n.connect().lstFavName.items(),
              (Lists{"Zo\u00eb", "\u0392\u03b1\u03c3\u03af\u03bb\u03b7\u03c2 Bob"}));
    EXPECT_EQ(n.connect().lstFavIP.items(), (Lists{"10.0.0.2", "10.0.0.3"}));
}

TEST_F(RecordTexts, TheStatusLineSaysAFileWasWrittenAsUtf8AndWhy) {
    n.start();
    n.clock.setShortDate("5/27/01");
    n.form().txtName = "\u041a\u043e\u0442 Cat \U0001F431";
    n.node->frmWelcome().txtWelcome = "\u041a\u0442\u043e? \u0394";
    n.node->cmdSave_Click();
    EXPECT_EQ(status(), "Preferences saved as UTF-8 to " + prefs() +
                            ": the windows-1252 code page cannot hold \u041a \u043e \u0442 "
                            "\U0001F431 \u0394 of the name and the welcome text.");

    // A double quote the file cannot hold is not passed over in silence either.
    n.form().txtName = "Ann \"A\"";
    n.node->frmWelcome().txtWelcome = "Hi";
    n.node->cmdSave_Click();
    EXPECT_EQ(status(), "Preferences saved to " + prefs() +
                            ": the double quotes of the name became apostrophes, as the file "
                            "cannot hold a double quote.");
    n.node->frmWelcome().txtWelcome = "\"\u0394\"";
    n.node->cmdSave_Click();
    EXPECT_EQ(status(), "Preferences saved as UTF-8 to " + prefs() +
                            ": the windows-1252 code page cannot hold \u0394 of the welcome text; "
                            "the double quotes of the name and the welcome text became "
                            "apostrophes, as the file cannot hold a double quote.");

    // Many characters: the first twelve are named, the rest counted.
    n.form().txtName =
        "\u0430\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u0439\u043a\u043b"
        "\u043c\u043d";
    n.node->frmWelcome().txtWelcome = "Hi";
    n.node->cmdSave_Click();
    EXPECT_EQ(status(), "Preferences saved as UTF-8 to " + prefs() +
                            ": the windows-1252 code page cannot hold \u0430 \u0431 \u0432 \u0433 "
                            "\u0434 \u0435 \u0436 \u0437 \u0438 \u0439 \u043a \u043b and 2 more of "
                            "the name.");

    addFavorite("\u0392\u03b1\u03c3\u03af\u03bb\u03b7\u03c2", "10.0.0.3");
    EXPECT_EQ(status(), "Favorites saved as UTF-8 to " + n.app.string() +
                            "/favorites.cfg: the windows-1252 code page cannot hold \u0392 \u03b1 "
                            "\u03c3 \u03af \u03bb \u03b7 \u03c2 of a favourite's name.");

    n.form().lstLogging.add("\u0392\u03b1\u03c3\u03af\u03bb\u03b7\u03c2(10.0.0.3) Connected.");
    n.node->cmdSaveLog_Click();
    EXPECT_EQ(status(), "Log saved as UTF-8 to " + n.app.string() +
                            "/Log_5_27_01.1 and cleared: the windows-1252 code page cannot hold "
                            "\u0392 \u03b1 \u03c3 \u03af \u03bb \u03b7 \u03c2 of its lines.");
    EXPECT_EQ(n.read("Log_5_27_01.1"),
              std::string(records::utf8Mark) +
                  "\"\u0392\u03b1\u03c3\u03af\u03bb\u03b7\u03c2(10.0.0.3) Connected.\"\r\n");
}

}  // namespace
}  // namespace qb::recordstest
