// The sizes foundAt carries beside a search answer: they count only when there is exactly one
// readable field per file of the answer.

#include "sharing/foundat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qb::sharing {
namespace {

using Sizes = std::vector<std::string>;

TEST(FoundAt, SizesCountOnlyOnePerFileAndEachANumberOrNothing) {
    struct Case {
        std::string sizes;
        std::size_t files;
        Sizes expected;
    };
    const Case cases[] = {
        {"5", 1, {"5"}},
        {"5*3000", 2, {"5", "3000"}},
        {"*3000", 2, {"", "3000"}},
        {"5*", 2, {"5", ""}},
        {"", 1, {""}},                     // not told
        {"5", 2, {"", ""}},                // too few
        {"5*6*7", 2, {"", ""}},            // too many
        {"5*x", 2, {"", ""}},              // not a number
        {"-5", 1, {""}},                   // no sign
        {"1234567890123456789", 1, {""}},  // beyond 18 digits
        {"123456789012345678", 1, {"123456789012345678"}},
        {"5", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizes + " for " + std::to_string(c.files));
        EXPECT_EQ(FoundAt::sizesOf(c.sizes, c.files), c.expected);
    }
}

TEST(FoundAt, TheMessageLeavesOutSizesNobodyKnows) {
    EXPECT_EQ(FoundAt::message({2002, ""}), "foundAt,2002");
    EXPECT_EQ(FoundAt::message({2001, "5*3000"}), "foundAt,2001,5*3000");
}

}  // namespace
}  // namespace qb::sharing
