/*
 * Hands each caller a new, stopped QtTimer that it owns.
 */
#include "platform/qt/qttimers.h"

#include "platform/qt/qttimer.h"

namespace qb::platform::qt {

std::unique_ptr<Timer> QtTimers::createTimer() { return std::make_unique<QtTimer>(); }

}  // namespace qb::platform::qt
