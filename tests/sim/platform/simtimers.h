#pragma once
// Hands out timers that run on the simulation's event queue; one may serve every node.

#include <memory>

#include "platform/timer.h"
#include "sim/platform/simscheduler.h"

namespace qb::sim {

class SimTimers final : public platform::TimerFactory {
  public:
    explicit SimTimers(SimScheduler& scheduler) : scheduler_(scheduler) {}
    std::unique_ptr<platform::Timer> createTimer() override;

  private:
    SimScheduler& scheduler_;
};

}  // namespace qb::sim
