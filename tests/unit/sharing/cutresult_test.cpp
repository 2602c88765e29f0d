// Cutting one item off a search's result list.

#include <gtest/gtest.h>

#include "sharing/search.h"

namespace qb::sharing {
namespace {

TEST(CutResult, SplitsAtTheFirstStar) {
    std::string item = "old", list = "Update your Quinbarrow*a.txt*b.txt";
    Search::cutResult(item, list);
    EXPECT_EQ(item, "Update your Quinbarrow");
    EXPECT_EQ(list, "a.txt*b.txt");
    Search::cutResult(item, list);
    EXPECT_EQ(item, "a.txt");
    EXPECT_EQ(list, "b.txt");
}

}  // namespace
}  // namespace qb::sharing
