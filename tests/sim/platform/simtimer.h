/*
 * Keeps at most one event queued: start replaces it, and firing empties due_ before the handler
 * runs, so the handler may start the timer again.
 */
#pragma once
// A single-shot timer on the simulation's event queue.

#include <optional>

#include "platform/timer.h"
#include "sim/platform/simscheduler.h"

namespace qb::sim {

class SimTimer final : public platform::Timer {
  public:
    explicit SimTimer(SimScheduler& scheduler) : scheduler_(scheduler) {}
    SimTimer(const SimTimer&) = delete;
    SimTimer& operator=(const SimTimer&) = delete;
    // The queued event captures this, so it must be cancelled before the timer goes.
    ~SimTimer() override { stop(); }

    void start(int intervalMs) override;
    void stop() override;
    bool isActive() const override { return due_.has_value(); }

  private:
    void fire();

    SimScheduler& scheduler_;
    std::optional<SimScheduler::EventId> due_;
};

}  // namespace qb::sim
