/*
 * Makes sockets that carry this host's address and asks the shared network whether TLS is
 * available there.
 */
#include "sim/platform/simhost.h"

#include "sim/platform/simnetwork.h"
#include "sim/platform/simsocket.h"

namespace qb::sim {

std::unique_ptr<platform::Socket> SimHost::createSocket() {
    return std::make_unique<SimSocket>(network_, ip_);
}

bool SimHost::tlsAvailable() const { return network_.tlsAvailable(ip_); }

}  // namespace qb::sim
