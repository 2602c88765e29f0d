#pragma once
// Spinning the Qt event loop from a test, which has no exec() of its own.

#include <functional>

namespace qb::qttest {

// Runs events until done() holds or timeoutMs pass; returns done() at the end.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs events for the given time, e.g. to let an event that must not come have its chance.
void spinFor(int durationMs);

}  // namespace qb::qttest
