#pragma once
// Incoming connections between the listener's ConnectionRequest and a slot's Accept.

#include <map>

#include "platform/socket.h"

namespace qb::platform::qt {

class SslSocket;

// Shared by the listener and every socket of one network: the listener announces a
// connection by id, and whichever socket the node picks takes it over by that id.
class PendingConnections {
public:
    PendingConnections() = default;
    PendingConnections(const PendingConnections&) = delete;
    PendingConnections& operator=(const PendingConnections&) = delete;
    ~PendingConnections();

    // Takes ownership of a connection that no socket has adopted yet.
    RequestId add(SslSocket* socket);
    // Hands the connection over to the caller; nullptr when the id is unknown or already taken.
    SslSocket* take(RequestId id);
    // The connection, still owned here; nullptr when the id is unknown or already taken.
    const SslSocket* peek(RequestId id) const;
    // Refuses a connection nobody took: closes and deletes it. Unknown ids are ignored.
    void refuse(RequestId id);

private:
    std::map<RequestId, SslSocket*> waiting_;
    RequestId nextId_ = 1;
};

}  // namespace qb::platform::qt
