/*
 * Checks the event loop that drives simulated time: it runs events in the order they are due and
 * moves the clock to each, so no real waiting happens. Timers put their timeouts on the same
 * scheduler. The fixture's timers log their name and the time since the start, and most tests
 * compare that log with the expected order.
 */
#include "sim/platform/simscheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/platform/simclock.h"
#include "sim/platform/simtimers.h"

namespace qb::sim {
namespace {

class SimSchedulerTest : public ::testing::Test {
  protected:
    // The timer is not started yet, and a test may replace its handler, in which case nothing is
    // logged. The name is captured by value because the handler outlives this call.
    std::unique_ptr<platform::Timer> timer(std::string name) {
        auto t = timers.createTimer();
        t->onTimeout = [this, name] { fired.push_back(name + "@" + std::to_string(elapsedMs())); };
        return t;
    }
    std::int64_t elapsedMs() const { return clock.nowMs() - SimClock::kStartMs; }

    SimClock clock;
    SimScheduler scheduler{clock};
    SimTimers timers{scheduler};
    std::vector<std::string> fired;
};

TEST_F(SimSchedulerTest, ClockStartsFixedAndKeepsItsTexts) {
    EXPECT_EQ(clock.nowMs(), SimClock::kStartMs);
    EXPECT_EQ(clock.shortDate(), "12/21/26");
    EXPECT_EQ(clock.longTime(), "3:45:12 PM");
    clock.setShortDate("1/2/27");
    clock.setLongTime("9:05:00 AM");
    // A negative step is ignored: the clock never goes back, so the time below is still the start.
    clock.advance(-5);
    EXPECT_EQ(clock.nowMs(), SimClock::kStartMs);
    EXPECT_EQ(clock.shortDate(), "1/2/27");
    EXPECT_EQ(clock.longTime(), "9:05:00 AM");
}

TEST_F(SimSchedulerTest, TimersFireByTimeThenByStartOrder) {
    auto late = timer("late");
    auto first = timer("first");
    auto second = timer("second");
    auto zero = timer("zero");
    // Started first but due last, so the due time decides. Between the two timers due at 100, the
    // order of the starts decides.
    late->start(600);
    first->start(100);
    second->start(100);
    zero->start(0);
    EXPECT_TRUE(scheduler.runUntilIdle(10'000));
    EXPECT_EQ(fired, (std::vector<std::string>{"zero@0", "first@100", "second@100", "late@600"}));
    EXPECT_FALSE(late->isActive());
}

TEST_F(SimSchedulerTest, StoppedDestroyedAndRestartedTimers) {
    auto stopped = timer("stopped");
    auto destroyed = timer("destroyed");
    auto restarted = timer("restarted");
    stopped->start(100);
    destroyed->start(100);
    restarted->start(100);
    EXPECT_TRUE(stopped->isActive());
    stopped->stop();
    EXPECT_FALSE(stopped->isActive());
    destroyed.reset();
    scheduler.runFor(50);
    // Started again at 50 ms for another 100, so it fires at 150. The old deadline at 100 must
    // pass without a sound.
    restarted->start(100);  // a restart replaces the earlier deadline
    scheduler.runUntilIdle(10'000);
    EXPECT_EQ(fired, (std::vector<std::string>{"restarted@150"}));
}

TEST_F(SimSchedulerTest, CallbacksMayRestartStopCreateAndDestroyTimers) {
    auto ticker = timer("ticker");
    int ticks = 0;
    ticker->onTimeout = [&] {
        if (++ticks < 3) ticker->start(10);
    };
    auto victim = timer("victim");
    std::unique_ptr<platform::Timer> spawned;
    auto killer = timer("killer");
    killer->onTimeout = [&] {
        // Destroys the timer that owns this handler. The lines below still use the captures, so
        // the handler itself has to survive until it returns.
        killer.reset();  // while its own handler runs
        victim->stop();  // due at the same instant, but not yet run
        spawned = timer("spawned");
        spawned->start(0);
    };
    ticker->start(10);
    // Started before the victim and due at the same time, so it runs first and can still stop it.
    killer->start(20);
    victim->start(20);
    scheduler.runUntilIdle(10'000);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(fired, (std::vector<std::string>{"spawned@20"}));
    EXPECT_EQ(killer, nullptr);
}

TEST_F(SimSchedulerTest, RunForEndsExactlyAtItsEnd) {
    auto t = timer("t");
    t->start(30);
    scheduler.runFor(30);  // an event due at the very end runs
    scheduler.runFor(5);
    EXPECT_EQ(fired, (std::vector<std::string>{"t@30"}));
    EXPECT_EQ(elapsedMs(), 35);
}

TEST_F(SimSchedulerTest, RunUntilIdleGivesUpAtItsLimit) {
    auto forever = timer("forever");
    forever->onTimeout = [&] { forever->start(100); };
    forever->start(100);
    EXPECT_FALSE(scheduler.runUntilIdle(1'000));
    // Each timeout starts the next one, so the queue never empties. The limit ends the run, with
    // the clock exactly on it.
    EXPECT_EQ(elapsedMs(), 1'000);
    EXPECT_TRUE(forever->isActive());
}

TEST_F(SimSchedulerTest, RunUntilStopsAtTheEventThatMadeItTrue) {
    int count = 0;
    auto t = timer("t");
    t->onTimeout = [&] {
        ++count;
        t->start(100);
    };
    t->start(100);
    EXPECT_TRUE(scheduler.runUntil([&] { return count == 3; }, 10'000));
    EXPECT_EQ(elapsedMs(), 300);
    EXPECT_FALSE(scheduler.runUntil([&] { return count == 100; }, 250));
    // The limit counts from the start of this call: 300 + 250. The timeouts at 400 and 500 fall
    // inside it, which makes five.
    EXPECT_EQ(elapsedMs(), 550);
    EXPECT_EQ(count, 5);
}

TEST_F(SimSchedulerTest, EventsInThePastRunNowAfterWhatIsAlreadyDue) {
    std::vector<int> order;
    scheduler.after(0, [&] { order.push_back(1); });
    clock.advance(50);
    scheduler.at(SimClock::kStartMs, [&] { order.push_back(2); });
    // Runs one event at a time until none is left. An event dated before the present runs without
    // turning the clock back.
    while (scheduler.step()) {
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(elapsedMs(), 50);
}

}  // namespace
}  // namespace qb::sim
