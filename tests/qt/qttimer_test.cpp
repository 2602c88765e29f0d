// Single-shot timers on the Qt event loop.

#include <gtest/gtest.h>

#include <memory>

#include "eventloop.h"
#include "platform/qt/qttimers.h"

namespace qb::platform::qt {
namespace {

using qttest::spinFor;
using qttest::spinUntil;

// Each test sets onTimeout on a fresh timer, starts it, turns the event loop with spinUntil or
// spinFor and checks how often the handler ran. The handlers capture the fixture and count in
// fired_. The spin after the last expected timeout gives a surplus one time to show up in the
// count.
class QtTimerTest : public ::testing::Test {
  protected:
    QtTimers timers_;
    std::unique_ptr<Timer> timer_ = timers_.createTimer();
    int fired_ = 0;
};

TEST_F(QtTimerTest, FiresOnceAndIsInactiveAfterwards) {
    timer_->onTimeout = [this] { ++fired_; };
    EXPECT_FALSE(timer_->isActive());
    timer_->start(20);
    EXPECT_TRUE(timer_->isActive());
    ASSERT_TRUE(spinUntil([this] { return fired_ > 0; }));
    spinFor(100);
    EXPECT_EQ(fired_, 1);
    EXPECT_FALSE(timer_->isActive());
}

TEST_F(QtTimerTest, StopBeforeTheTimeoutCancelsIt) {
    timer_->onTimeout = [this] { ++fired_; };
    timer_->start(30);
    timer_->stop();
    EXPECT_FALSE(timer_->isActive());
    spinFor(100);
    EXPECT_EQ(fired_, 0);
}

TEST_F(QtTimerTest, StartingAgainReplacesThePendingTimeout) {
    timer_->onTimeout = [this] { ++fired_; };
    timer_->start(10);
    timer_->start(40);
    // The spin outlasts both delays, 10 and 40, so a first timeout that survived the restart would
    // make the count 2.
    spinFor(150);
    EXPECT_EQ(fired_, 1);
}

TEST_F(QtTimerTest, HandlerMayRestartItsOwnTimer) {
    timer_->onTimeout = [this] {
        // The count rises before the comparison: runs 1 and 2 restart the timer, run 3 does not.
        if (++fired_ < 3) timer_->start(5);
    };
    timer_->start(5);
    ASSERT_TRUE(spinUntil([this] { return fired_ == 3; }));
    spinFor(50);
    EXPECT_EQ(fired_, 3);
    EXPECT_FALSE(timer_->isActive());
}

TEST_F(QtTimerTest, HandlerMayDestroyItsOwnTimer) {
    timer_->onTimeout = [this] {
        ++fired_;
        timer_.reset();
    };
    timer_->start(5);
    ASSERT_TRUE(spinUntil([this] { return fired_ == 1; }));
    spinFor(20);
    EXPECT_EQ(timer_, nullptr);
}

}  // namespace
}  // namespace qb::platform::qt
