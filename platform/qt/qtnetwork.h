#pragma once
// The node's sockets over Qt Network.

#include <QHostAddress>
#include <memory>

#include "platform/socket.h"

namespace qb::platform::qt {

class PendingConnections;

class QtNetwork : public Network {
public:
    // The program listens on every IPv4 address. Tests give each node its own loopback
    // address (127.0.0.2, 127.0.0.3, ...) so that several nodes share one port number
    // and one process, and the peers see that address as the node's RemoteHostIP.
    explicit QtNetwork(QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4));
    ~QtNetwork() override;

    std::unique_ptr<Socket> createSocket() override;
    bool tlsAvailable() const override;

private:
    QHostAddress bindAddress_;
    std::shared_ptr<PendingConnections> pending_;
};

}  // namespace qb::platform::qt
