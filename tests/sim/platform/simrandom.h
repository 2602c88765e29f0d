#pragma once
// The simulation's one source of chance. Only the raw engine output is used (no standard
// distributions), so a seed replays the same run with any standard library.

#include <cstdint>
#include <random>

namespace qb::sim {

class SimRandom {
  public:
    explicit SimRandom(std::uint32_t seed) : engine_(seed) {}

    // Uniform in [0, n); 0 when n is 0.
    std::uint32_t below(std::uint32_t n);
    // Uniform in [low, high].
    int between(int low, int high);
    // True with probability p (p <= 0 never, p >= 1 always).
    bool chance(double p);

  private:
    std::mt19937 engine_;
};

// The seed of a test run: QB_SEED from the environment when set, else a fixed one.
// Tests report it on failure so that a failing run can be replayed.
std::uint32_t seedFromEnv();

}  // namespace qb::sim
