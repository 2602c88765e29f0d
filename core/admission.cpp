/*
 * Limits new connections per address with two maps: connections still waiting for an introduction,
 * and accepts in the current second. admit() only reads the first; the caller keeps it right with
 * waiting() and one done() for each.
 */
#include "core/admission.h"

namespace qb::core {

namespace {
constexpr std::int64_t secondMs = 1000;
}

bool Admission::admit(const std::string& address, std::int64_t nowMs) {
    if (auto w = waiting_.find(address);
        w != waiting_.end() && w->second >= unintroducedPerAddressMax)
        return false;
    auto it = rate_.find(address);
    if (it == rate_.end()) {
        if (rate_.size() >= rateAddressesMax) forgetFinishedSeconds(nowMs);
        // Still full: every tracked address is within its second. The newcomer goes untracked
        // rather than the table growing without end.
        if (rate_.size() >= rateAddressesMax) return true;
        it = rate_.emplace(address, Second{nowMs, 0}).first;
    }
    Second& s = it->second;
    // The second runs from the accept that opened it: one started at 1000 is over at 2000, and the
    // count restarts at 0.
    if (nowMs - s.startMs >= secondMs) s = Second{nowMs, 0};
    if (s.accepts >= acceptsPerAddressPerSecond) return false;
    ++s.accepts;
    return true;
}

void Admission::forgetFinishedSeconds(std::int64_t nowMs) {
    std::erase_if(rate_,
                  [nowMs](const auto& entry) { return nowMs - entry.second.startMs >= secondMs; });
}

void Admission::waiting(const std::string& address) { ++waiting_[address]; }

void Admission::done(const std::string& address) {
    auto it = waiting_.find(address);
    if (it == waiting_.end()) return;
    // An address with nothing left waiting leaves the map.
    if (--it->second <= 0) waiting_.erase(it);
}

}  // namespace qb::core
