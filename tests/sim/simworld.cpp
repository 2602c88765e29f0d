/*
 * Owns the nodes of one simulated network, hands out their addresses and replaces a node in place
 * when its program restarts.
 */
#include "sim/simworld.h"

namespace qb::sim {

SimWorld::SimWorld(Faults faults, std::uint32_t seed)
    : seed_(seed),
      trace_(__FILE__, __LINE__, "QB_SEED=" + std::to_string(seed)),
      network(scheduler, seed, faults) {}

SimNode& SimWorld::add(const std::string& name, bool laneOffer, SimNode::Keys keys) {
    // The third node gets 10.0.0.3. Restarting keeps the count, so no address is given out twice.
    const std::string ip = "10.0.0." + std::to_string(nodes_.size() + 1);
    nodes_.push_back(
        std::make_unique<SimNode>(network, timers, clock, name, ip, laneOffer, std::move(keys)));
    return *nodes_.back();
}

SimNode& SimWorld::restart(SimNode& node, bool laneOffer) {
    for (auto& n : nodes_) {
        if (n.get() != &node) continue;
        const std::string name = n->name();
        const std::string ip = n->ip();
        const SimNode::Keys keys = n->keys();
        // The old node must be gone before a new one starts on the same address. Its name, address
        // and keys are copied first, because they die with it.
        n.reset();
        n = std::make_unique<SimNode>(network, timers, clock, name, ip, laneOffer, keys);
        return *n;
    }
    throw std::logic_error("not a node of this world");
}

void SimWorld::connect(SimNode& a, SimNode& b, int runMs) {
    a.node.cmdConnect_Click(b.ip());
    run(runMs);
}

}  // namespace qb::sim
