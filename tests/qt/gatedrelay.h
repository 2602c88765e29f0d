#pragma once
// A relay between a client and a server over real loopback sockets, holding the bytes of
// each direction for inspection and able to hold back the client's bytes from a given offset
// on, so that a test decides how TCP joins or splits them on their way to the server.

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstddef>
#include <memory>
#include <string>

namespace qb::qttest {

class GatedRelay {
public:
    // Listens on listenAt (a port of the system's choice) and relays each connection to the
    // target.
    GatedRelay(const QHostAddress& listenAt, const QHostAddress& target, int targetPort);

    int port() const { return server_.serverPort(); }
    bool relaying() const {
        return toServer_ && toServer_->state() == QAbstractSocket::ConnectedState;
    }
    // The client's bytes from offset on wait in the relay until openGate.
    void closeGateAt(std::size_t offset) { gateAt_ = offset; }
    // Sends on everything held, in one write.
    void openGate();

    // Every byte the client sent, and every byte the server sent, in order.
    const std::string& fromClient() const { return fromClient_; }
    const std::string& fromServer() const { return fromServer_; }
    std::size_t heldBytes() const { return fromClient_.size() - passed_; }

private:
    void accept();
    void passClientBytes();

    QTcpServer server_;
    QHostAddress target_;
    int targetPort_;
    std::unique_ptr<QTcpSocket> fromClientSocket_;
    std::unique_ptr<QTcpSocket> toServer_;
    std::string fromClient_;
    std::string fromServer_;
    std::size_t passed_ = 0;  // of fromClient_, sent on to the server
    std::size_t gateAt_ = std::string::npos;
};

}  // namespace qb::qttest
