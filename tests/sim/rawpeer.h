#pragma once
// A program on the network that is not a node: a bare socket that connects, writes whatever
// bytes the test gives it and keeps everything it reads. It stands in for port scanners,
// broken peers and a peer whose every message the test writes by hand.

#include <memory>
#include <string>
#include <string_view>

#include "platform/socket.h"
#include "sim/platform/simnetwork.h"

namespace qb::sim {

class RawPeer {
public:
    RawPeer(SimNetwork& network, const std::string& ip);

    const std::string& ip() const { return ip_; }
    void connect(const std::string& to, int port = 2001);
    void send(std::string_view bytes);
    void close();

    // Connecting, connected, closed, or refused.
    int state() const { return socket_->state(); }
    // Everything read so far, as one stream.
    const std::string& received() const { return received_; }
    bool closedByPeer() const { return closedByPeer_; }

private:
    std::string ip_;
    std::unique_ptr<platform::Network> host_;
    std::unique_ptr<platform::Socket> socket_;
    std::string received_;
    bool closedByPeer_ = false;
};

}  // namespace qb::sim
