#pragma once
// A program between two lane nodes on real loopback sockets: it relays every byte as it
// comes, keeping what passed each way, or, once told to, stands in the middle of the session:
// it passes the plain bytes on and then runs a TLS session of its own with each side, with its
// own key, passing on what it decrypts (a man in the middle).

#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "platform/qt/qtnetwork.h"
#include "platform/socket.h"

namespace qb::e2e {

class LaneMiddle {
public:
    // Listens at address:port and takes each connection on to target:targetPort.
    LaneMiddle(const std::string& address, int port, const std::string& target, int targetPort);

    bool listening() const { return listening_; }
    // From the next connection on, the sessions are its own with this key; null: it relays.
    void impersonate(const platform::TlsCredentials* own) { own_ = own; }
    // Closes both ends of the present connection.
    void cut();
    // What the client (the side that connected to it) and the server sent, as they went by on
    // the wire when relaying.
    const std::string& fromClient() const { return fromClient_; }
    const std::string& fromServer() const { return fromServer_; }
    bool encrypted() const { return client_ && client_->encrypted() && server_->encrypted(); }
    // Told when both of its own sessions are up.
    std::function<void()> onEncrypted;

private:
    void accept(platform::RequestId id);
    void clientBytes(std::string_view bytes);
    void flush();

    platform::qt::QtNetwork net_;
    std::string target_;
    int targetPort_;
    std::unique_ptr<platform::Socket> listener_, client_, server_;
    const platform::TlsCredentials* own_ = nullptr;
    std::string fromClient_, fromServer_;
    std::string toServer_;  // waiting for the connection to the server
    std::string clientPlain_;
    bool clientSession_ = false;
    bool listening_ = false;
    QTimer flusher_;
};

}  // namespace qb::e2e
