// The one gate that peers' file names pass before they become paths.

#include "sharing/filenames.h"

#include <gtest/gtest.h>

namespace qb::sharing {
namespace {

// Each name goes through both functions, so pathInFolder must give a path exactly when
// isPlainFileName accepts the name.
TEST(PlainFileName, RefusesWhatCouldLeaveTheFolder) {
    struct Case {
        std::string name;
        bool plain;
    };
    // Only the exact names . and .. are refused for their dots, so ... passes. The NUL case needs
    // its length of 3: built from the literal alone, the string would end at a and count as plain.
    // Bytes from \x80 up must pass; where char is signed they are negative, so a bare "less than
    // space" check would wrongly refuse them.
    const std::vector<Case> cases = {
        {"a.txt", true},
        {"QB_SoundFile.wav", true},
        {"...", true},
        {".hidden", true},
        {"x,y.txt", true},
        {"", false},
        {".", false},
        {"..", false},
        {"..\\..\\boot.ini", false},
        {"../etc/passwd", false},
        {"/etc/passwd", false},
        {"sub/a.txt", false},
        {"c:autoexec.bat", false},
        {"a:", false},
        {std::string("a\0b", 3), false},
        // Control characters make names a user can neither see nor type.
        {"new\nline.txt", false},
        {"cr\r.txt", false},
        {"tab\t.txt", false},
        {"del\x7f.txt", false},
        {"\x01start", false},
        {"end\x1f", false},
        {"space and \x80\xff.txt", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name;
        EXPECT_EQ(pathInFolder("/srv/share", c.name).has_value(), c.plain) << c.name;
    }
}

TEST(PlainFileName, JoinsWithOneSeparator) {
    EXPECT_EQ(pathInFolder("/srv/share", "a.txt"), "/srv/share/a.txt");
    EXPECT_EQ(pathInFolder("/srv/share/", "a.txt"), "/srv/share/a.txt");
    // The root already ends in the separator, so a second one would give //a.txt.
    EXPECT_EQ(pathInFolder("/", "a.txt"), "/a.txt");
    // An unset folder must not turn into the root.
    EXPECT_EQ(pathInFolder("", "a.txt"), "a.txt");
}

TEST(OwnFileName, CoversTheProgramsFilesAndWhatTheirSavesWriteBeside) {
    struct Case {
        std::string name;
        bool own;
    };
    // A settings or sound file's name still counts with a dot and more after it, as in
    // recent.cfg.tmp, but the program's name must match whole, so quinbarrow.zip is free. A log
    // name must end in a dot and digits.
    const std::vector<Case> cases = {
        {"preferences.cfg", true},
        {"favorites.cfg", true},
        {"notifications.cfg", true},
        {"recent.cfg", true},
        {"recent.cfg.tmp", true},
        {"QB_SoundFile.wav", true},
        {"quinbarrow", true},
        {"Log_12_22_2026.1", true},
        {"Log_12-22-2026_x_y.17", true},
        {"preferences.cfg.Xy12Ab", true},
        {"favorites.cfg.tmp", true},
        {"QB_SoundFile.wav.part", true},
        // Near misses, and every numbered name the program gives a received file.
        {"preferences.cfg2", false},
        {"Preferences.cfg", false},
        {"preferences (2).cfg", false},
        {"QB_SoundFile (2).wav", false},
        {"Log_12_22_2026 (2).1", false},
        {"Log_12_22_2026.", false},
        {"Log_12_22_2026.1a", false},
        {"quinbarrow.zip", false},
        {"quinbarrow (2)", false},
        {"a.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isOwnFileName(c.name, "quinbarrow"), c.own) << c.name;
    EXPECT_FALSE(isOwnFileName("quinbarrow", ""));
    // Two empty names are equal, yet an unset program name must match nothing.
    EXPECT_FALSE(isOwnFileName("", ""));
}

TEST(OwnFileName, NumberedNamesGoBeforeTheExtension) {
    struct Case {
        std::string name;
        int n;
        std::string numbered;
    };
    // The last dot splits the name. A dot at the very start begins no extension, so .profile is
    // numbered at its end.
    const std::vector<Case> cases = {
        {"a.txt", 2, "a (2).txt"},   {"archive.tar.gz", 3, "archive.tar (3).gz"},
        {"README", 2, "README (2)"}, {".profile", 2, ".profile (2)"},
        {"a.", 12, "a (12)."},
    };
    for (const auto& c : cases) EXPECT_EQ(numberedName(c.name, c.n), c.numbered) << c.name;
}

}  // namespace
}  // namespace qb::sharing
