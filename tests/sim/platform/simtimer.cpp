#include "sim/platform/simtimer.h"

#include <algorithm>

namespace qb::sim {

void SimTimer::start(int intervalMs) {
    stop();
    due_ = scheduler_.after(std::max(intervalMs, 0), [this] { fire(); });
}

void SimTimer::stop() {
    if (due_) scheduler_.cancel(*due_);
    due_.reset();
}

void SimTimer::fire() {
    due_.reset();
    // A copy: the handler may restart, reassign or destroy this timer.
    auto handler = onTimeout;
    if (handler) handler();
}

}  // namespace qb::sim
