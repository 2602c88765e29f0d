#pragma once
// Single-shot timers and the clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qb::platform {

class Timer {
public:
    virtual ~Timer() = default;
    // (Re)start: onTimeout runs once, intervalMs from now, unless stopped first.
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    std::function<void()> onTimeout;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds.
    virtual std::int64_t nowMs() const = 0;
    // The locale's short date, e.g. "12/21/26".
    virtual std::string shortDate() const = 0;
    // The locale's time with seconds, without a time-zone name, e.g. "3:45:12 PM".
    virtual std::string longTime() const = 0;
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<Timer> createTimer() = 0;
};

}  // namespace qb::platform
