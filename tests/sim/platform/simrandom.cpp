/*
 * Turns raw engine draws into bounded integers and yes-or-no choices, and reads a run's seed from
 * the environment.
 */
#include "sim/platform/simrandom.h"

#include <cstdlib>
#include <string>

namespace qb::sim {

std::uint32_t SimRandom::below(std::uint32_t n) {
    if (n == 0) return 0;
    // The modulo bias is far below anything a test could notice, and keeps this portable.
    return static_cast<std::uint32_t>(engine_() % n);
}

int SimRandom::between(int low, int high) {
    if (high <= low) return low;
    // The 1 makes high reachable: between(3, 5) takes below(3), 0 to 2, and returns 3 to 5.
    return low + static_cast<int>(below(static_cast<std::uint32_t>(high - low) + 1));
}

bool SimRandom::chance(double p) {
    // A certain outcome takes no draw, so later results do not shift.
    if (p <= 0.0) return false;
    if (p >= 1.0) return true;
    return static_cast<double>(engine_()) < p * 4294967296.0;
}

std::uint32_t seedFromEnv() {
    constexpr std::uint32_t kDefaultSeed = 20261221;
    const char* text = std::getenv("QB_SEED");
    if (!text || !*text) return kDefaultSeed;
    try {
        return static_cast<std::uint32_t>(std::stoul(text));
    } catch (const std::exception&) {
        return kDefaultSeed;
    }
}

}  // namespace qb::sim
