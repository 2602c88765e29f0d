#pragma once
// The one event queue of a simulation. Events run in order of (time, order of scheduling),
// so a run depends on nothing but the test itself and its seed.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "sim/platform/simclock.h"

namespace qb::sim {

class SimScheduler {
  public:
    using Event = std::function<void()>;
    // Names one scheduled event; cancelling a fired or cancelled one is harmless.
    using EventId = std::pair<std::int64_t, std::uint64_t>;

    explicit SimScheduler(SimClock& clock) : clock_(clock) {}
    SimScheduler(const SimScheduler&) = delete;
    SimScheduler& operator=(const SimScheduler&) = delete;

    SimClock& clock() { return clock_; }
    std::int64_t nowMs() const { return clock_.nowMs(); }

    // A time in the past means "as soon as possible", still after what is already due.
    EventId at(std::int64_t timeMs, Event event);
    EventId after(std::int64_t delayMs, Event event) {
        return at(nowMs() + delayMs, std::move(event));
    }
    void cancel(EventId id) { queue_.erase(id); }

    // Runs the next event, moving the clock to its time; false when nothing is scheduled.
    bool step();
    // Runs everything due within ms from now; the clock ends exactly ms later.
    void runFor(std::int64_t ms);
    // Runs until nothing is scheduled; false when events were still due after limitMs.
    bool runUntilIdle(std::int64_t limitMs);
    // Runs until done() holds (checked before every event); false when limitMs passed first.
    bool runUntil(const std::function<bool()>& done, std::int64_t limitMs);

    std::size_t pending() const { return queue_.size(); }
    std::optional<std::int64_t> nextEventMs() const;

  private:
    void advanceTo(std::int64_t timeMs);

    SimClock& clock_;
    std::map<EventId, Event> queue_;
    std::uint64_t nextOrder_ = 0;
};

}  // namespace qb::sim
