#pragma once
// Creates the node's timers over QTimer.

#include "platform/timer.h"

namespace qb::platform::qt {

class QtTimers : public TimerFactory {
  public:
    std::unique_ptr<Timer> createTimer() override;
};

}  // namespace qb::platform::qt
