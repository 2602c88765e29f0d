#include "sim/rawpeer.h"

namespace qb::sim {

RawPeer::RawPeer(SimNetwork& network, const std::string& ip)
    : ip_(ip), host_(network.host(ip)), socket_(host_->createSocket()) {
    watch(*socket_);
}

void RawPeer::watch(platform::Socket& socket) {
    socket.onDataArrival = [this](std::string_view bytes) { received_.append(bytes); };
    socket.onClose = [this] { closedByPeer_ = true; };
}

platform::Socket& RawPeer::conn() { return *socket_; }

void RawPeer::connect(const std::string& to, int port) {
    conn().setLocalPort(0);
    conn().connect(to, port);
}

void RawPeer::listen(int port) {
    listener_ = host_->createSocket();
    listener_->setLocalPort(port);
    listener_->listen();
    listener_->onConnectionRequest = [this](platform::RequestId id) {
        if (conn().state() != platform::kStateClosed) return;  // one connection is enough
        conn().setLocalPort(0);
        conn().accept(id);
    };
}

void RawPeer::send(std::string_view bytes) { conn().sendData(bytes); }

void RawPeer::close() { conn().close(); }

int RawPeer::state() const { return socket_->state(); }

}  // namespace qb::sim
