#include "platform/qt/pendingconnections.h"

#include "platform/qt/sslsocket.h"

namespace qb::platform::qt {

PendingConnections::~PendingConnections() {
    for (auto& [id, socket] : waiting_) {
        socket->abort();
        delete socket;
    }
}

RequestId PendingConnections::add(SslSocket* socket) {
    RequestId id = nextId_++;
    waiting_[id] = socket;
    return id;
}

SslSocket* PendingConnections::take(RequestId id) {
    auto it = waiting_.find(id);
    if (it == waiting_.end()) return nullptr;
    SslSocket* socket = it->second;
    waiting_.erase(it);
    return socket;
}

const SslSocket* PendingConnections::peek(RequestId id) const {
    auto it = waiting_.find(id);
    return it == waiting_.end() ? nullptr : it->second;
}

void PendingConnections::refuse(RequestId id) {
    // The connection has never been wired to anything nor emitted a signal to us, so it is
    // not inside a handler of its own and can go at once.
    if (SslSocket* socket = take(id)) {
        socket->abort();
        delete socket;
    }
}

}  // namespace qb::platform::qt
