#pragma once
// A whole simulated network of nodes: one virtual clock, one event queue, one seeded wire,
// and the nodes on it at 10.0.0.1, 10.0.0.2, ... While a world exists, every failing check
// reports its seed, so the run can be replayed with QB_SEED.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/platform/faults.h"
#include "sim/platform/simclock.h"
#include "sim/platform/simnetwork.h"
#include "sim/platform/simscheduler.h"
#include "sim/platform/simtimers.h"
#include "sim/simnode.h"

namespace qb::sim {

class SimWorld {
public:
    // Long enough for a connect, both checks and the whole welcome exchange.
    static constexpr int handshakeMs = 2000;

    explicit SimWorld(Faults faults = {}, std::uint32_t seed = seedFromEnv());
    SimWorld(const SimWorld&) = delete;
    SimWorld& operator=(const SimWorld&) = delete;

    std::uint32_t seed() const { return seed_; }

    // A new node on the next host address, loaded, named name; laneOffer false for one that
    // speaks only the plain wire.
    SimNode& add(const std::string& name, bool laneOffer = true, SimNode::Keys keys = {});
    // The program on node's host ends and a fresh one starts there under the same name, with
    // the same key folder. The old node's sockets go as a dying process's do; the reference
    // is invalid after. laneOffer false: the new one speaks only the plain wire.
    SimNode& restart(SimNode& node, bool laneOffer = true);

    // a connects to b's address, and the network runs until both have settled.
    void connect(SimNode& a, SimNode& b, int runMs = handshakeMs);
    void run(std::int64_t ms) { scheduler.runFor(ms); }

private:
    std::uint32_t seed_;
    ::testing::ScopedTrace trace_;

public:
    SimClock clock;
    SimScheduler scheduler{clock};
    SimTimers timers{scheduler};
    SimNetwork network;

private:
    std::vector<std::unique_ptr<SimNode>> nodes_;
};

}  // namespace qb::sim
