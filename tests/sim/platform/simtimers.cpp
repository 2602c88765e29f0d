/*
 * Makes each timer on the factory's one scheduler; the caller owns it.
 */
#include "sim/platform/simtimers.h"

#include "sim/platform/simtimer.h"

namespace qb::sim {

std::unique_ptr<platform::Timer> SimTimers::createTimer() {
    return std::make_unique<SimTimer>(scheduler_);
}

}  // namespace qb::sim
