#pragma once
// Chat right through a connection's switch to the lane: the case where a line said at the
// wrong moment would go on the wrong side of the boundary.

#include <string>
#include <vector>

#include "sim/simworld.h"

namespace qb::sim {

struct SwitchChat {
    std::vector<std::string> fromAnn, fromBob;  // the lines each said, in order
};

// Ann connects to Bob; from then on both say a line every 25 ms for 300 ms, whenever their send
// button is enabled, and the world runs until everything has arrived.
SwitchChat chatThroughSwitch(SimWorld& world, SimNode& ann, SimNode& bob);

// The chat texts a node showed from name, those that came before its introduction included
// (they show with an empty name).
std::vector<std::string> chatShown(const SimNode& node, const std::string& name);

}  // namespace qb::sim
