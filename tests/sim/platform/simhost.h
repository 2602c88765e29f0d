#pragma once
// One simulated machine as its node sees the network: sockets that report its address.

#include <memory>
#include <string>

#include "platform/socket.h"

namespace qb::sim {

class SimNetwork;

class SimHost final : public platform::Network {
public:
    SimHost(SimNetwork& network, std::string ip) : network_(network), ip_(std::move(ip)) {}
    std::unique_ptr<platform::Socket> createSocket() override;
    bool tlsAvailable() const override;

private:
    SimNetwork& network_;
    std::string ip_;
};

}  // namespace qb::sim
