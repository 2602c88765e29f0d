#pragma once
// Virtual time for the simulation: it moves only when the scheduler (or a test) moves it.

#include <cstdint>
#include <string>

#include "platform/timer.h"

namespace qb::sim {

class SimClock final : public platform::Clock {
  public:
    // Not zero, so that code treating 0 as "never" is not fooled by the first instant.
    static constexpr std::int64_t kStartMs = 1'000'000;

    std::int64_t nowMs() const override { return nowMs_; }
    std::string shortDate() const override { return shortDate_; }
    std::string longTime() const override { return longTime_; }

    void setShortDate(std::string date) { shortDate_ = std::move(date); }
    void setLongTime(std::string time) { longTime_ = std::move(time); }
    // Time never runs backwards; a negative step is ignored.
    void advance(std::int64_t ms);

  private:
    std::int64_t nowMs_ = kStartMs;
    std::string shortDate_ = "12/21/26";
    std::string longTime_ = "3:45:12 PM";
};

}  // namespace qb::sim
