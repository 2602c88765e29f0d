/*
 * Drives one bare socket on a simulated host: arrivals are appended to a single stream, so the
 * boundaries between reads are lost, and the close event sets a flag.
 */
#include "sim/rawpeer.h"

namespace qb::sim {

RawPeer::RawPeer(SimNetwork& network, const std::string& ip)
    : ip_(ip), host_(network.host(ip)), socket_(host_->createSocket()) {
    socket_->onDataArrival = [this](std::string_view bytes) { received_.append(bytes); };
    socket_->onClose = [this] { closedByPeer_ = true; };
}

void RawPeer::connect(const std::string& to, int port) {
    socket_->setLocalPort(0);
    socket_->connect(to, port);
}

void RawPeer::send(std::string_view bytes) { socket_->sendData(bytes); }

void RawPeer::close() { socket_->close(); }

}  // namespace qb::sim
