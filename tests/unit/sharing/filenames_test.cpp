// The one gate that peers' file names pass before they become paths.

#include "sharing/filenames.h"

#include <gtest/gtest.h>

namespace qb::sharing {
namespace {

TEST(PlainFileName, RefusesWhatCouldLeaveTheFolder) {
    struct Case {
        std::string name;
        bool plain;
    };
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name;
        EXPECT_EQ(pathInFolder("/srv/share", c.name).has_value(), c.plain) << c.name;
    }
}

TEST(PlainFileName, JoinsWithOneSeparator) {
    EXPECT_EQ(pathInFolder("/srv/share", "a.txt"), "/srv/share/a.txt");
    EXPECT_EQ(pathInFolder("/srv/share/", "a.txt"), "/srv/share/a.txt");
    EXPECT_EQ(pathInFolder("/", "a.txt"), "/a.txt");
    // An unset folder must not turn into the root.
    EXPECT_EQ(pathInFolder("", "a.txt"), "a.txt");
}

}  // namespace
}  // namespace qb::sharing
