#pragma once
// The "Nearby" part of the Connect and Search window as data: the nodes heard on this network
// and the settings of how they are looked for.

#include <string>

#include "core/field.h"

namespace qb::discovery {

struct NearbyForm {
    // One row per node: name TAB address:port TAB "connected" or "".
    core::ListBox lstNearby;
    // What usually blocks discovery, when nothing has been heard for a while; else "".
    core::Field<std::string> lblNearbyHint;
    // Discovery on (1) or off (0), and the interfaces it uses (names, comma-separated; every
    // interface when empty). Changes take effect at once.
    core::Field<int> chkDiscovery{1};
    core::Field<std::string> txtDiscoveryInterfaces;
};

}  // namespace qb::discovery
