/*
 * Moves the virtual time forward and ignores zero or negative steps.
 */
#include "sim/platform/simclock.h"

namespace qb::sim {

void SimClock::advance(std::int64_t ms) {
    if (ms > 0) nowMs_ += ms;
}

}  // namespace qb::sim
