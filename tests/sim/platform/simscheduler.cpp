/*
 * Keeps events in a map sorted by due time, then scheduling order. step moves the clock to the
 * first event's time and runs it. The run calls repeat that up to a limit fixed when they start.
 */
#include "sim/platform/simscheduler.h"

#include <algorithm>

namespace qb::sim {

SimScheduler::EventId SimScheduler::at(std::int64_t timeMs, Event event) {
    // A past time becomes now: at(50) with the clock at 100 gets time 100 and a later order than
    // events already waiting there.
    const EventId id{std::max(timeMs, nowMs()), nextOrder_++};
    queue_.emplace(id, std::move(event));
    return id;
}

bool SimScheduler::step() {
    if (queue_.empty()) return false;
    auto first = queue_.begin();
    advanceTo(first->first.first);
    // Out of the queue before it runs: the event may schedule, cancel or destroy anything.
    Event event = std::move(first->second);
    queue_.erase(first);
    event();
    return true;
}

void SimScheduler::runFor(std::int64_t ms) {
    const std::int64_t endMs = nowMs() + ms;
    while (!queue_.empty() && queue_.begin()->first.first <= endMs) step();
    advanceTo(endMs);
}

bool SimScheduler::runUntilIdle(std::int64_t limitMs) {
    const std::int64_t endMs = nowMs() + limitMs;
    while (!queue_.empty() && queue_.begin()->first.first <= endMs) step();
    // A queue that ran empty leaves the clock at its last event instead of the limit.
    if (!queue_.empty()) advanceTo(endMs);
    return queue_.empty();
}

bool SimScheduler::runUntil(const std::function<bool()>& done, std::int64_t limitMs) {
    const std::int64_t endMs = nowMs() + limitMs;
    while (!done()) {
        if (queue_.empty() || queue_.begin()->first.first > endMs) {
            // done() may depend on the clock alone, so it is asked once more at the limit.
            advanceTo(endMs);
            return done();
        }
        step();
    }
    return true;
}

std::optional<std::int64_t> SimScheduler::nextEventMs() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.begin()->first.first;
}

void SimScheduler::advanceTo(std::int64_t timeMs) { clock_.advance(timeMs - nowMs()); }

}  // namespace qb::sim
