// The waiting message boxes: first in first out, with a bound on boxes the network causes.

#include "ui/boxqueue.h"

#include <gtest/gtest.h>

namespace qb::ui {
namespace {

using platform::BoxOrigin;

TEST(BoxQueue, FirstInFirstOutWhateverTheOrigin) {
    BoxQueue q;
    q.push({"one", BoxOrigin::User, {}});
    q.push({"two", BoxOrigin::Network, {}});
    q.push({"three", BoxOrigin::User, [](bool) {}});
    EXPECT_EQ(q.pop()->text, "one");
    EXPECT_EQ(q.pop()->text, "two");
    auto third = q.pop();
    EXPECT_TRUE(third->isQuestion());
    EXPECT_FALSE(q.pop().has_value());
}

TEST(BoxQueue, SurplusNetworkBoxesAreDroppedButUserBoxesAndQuestionsWait) {
    BoxQueue q;
    for (std::size_t i = 0; i < networkBoxesQueuedMax; ++i)
        EXPECT_TRUE(q.push({"net", BoxOrigin::Network, {}}));
    EXPECT_FALSE(q.push({"net", BoxOrigin::Network, {}}));
    EXPECT_TRUE(q.push({"mine", BoxOrigin::User, {}}));
    EXPECT_TRUE(q.push({"asked", BoxOrigin::Network, [](bool) {}}));
    EXPECT_EQ(q.size(), networkBoxesQueuedMax + 2);
    EXPECT_EQ(q.dropped(), 1u);

    // Once one has been shown there is room for one more.
    q.pop();
    EXPECT_TRUE(q.push({"net", BoxOrigin::Network, {}}));
    EXPECT_FALSE(q.push({"net", BoxOrigin::Network, {}}));
    EXPECT_EQ(q.networkWaiting(), networkBoxesQueuedMax);
}

}  // namespace
}  // namespace qb::ui
