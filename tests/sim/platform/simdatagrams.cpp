/*
 * Carries datagrams between simulated sockets: both sends go through inject, which schedules one
 * delivery per matching socket, and deliver passes the bytes to onDatagram if the socket is still
 * open.
 */
#include "sim/platform/simdatagrams.h"

#include <algorithm>

namespace qb::sim {

void SimLan::inject(std::string bytes, const std::string& from, const std::string& to) {
    if (onSent) onSent(from, to, bytes);
    for (auto* s : sockets_) {
        if (to != "group" && to != broadcast && to != s->address()) continue;
        // The socket may be gone or closed by the time the datagram arrives.
        scheduler_.after(deliveryMs, [this, s, bytes, from] {
            // Compares only the pointer until s is found: a destroyed socket has left the list, a
            // closed one drops the bytes in deliver.
            if (std::find(sockets_.begin(), sockets_.end(), s) != sockets_.end())
                s->deliver(bytes, from);
        });
    }
}

bool SimDatagramSocket::open(int, const std::string&, const std::vector<std::string>& only) {
    if (portTaken) return false;
    open_ = true;
    // An empty list admits sim0; with only {"eth1"} the open succeeds, but sendToGroup fails while
    // sendTo still works.
    onInterface_ = only.empty() || std::find(only.begin(), only.end(), "sim0") != only.end();
    return true;
}

std::vector<platform::NetInterface> SimDatagramSocket::interfaces() const {
    if (!open_ || !onInterface_) return {};
    return {{"sim0", address_, SimLan::broadcast}};
}

// True even when no socket has that address.
bool SimDatagramSocket::sendTo(std::string_view bytes, const std::string& address) {
    if (!open_) return false;
    lan_.inject(std::string(bytes), address_, address);
    return true;
}

bool SimDatagramSocket::sendToGroup(std::string_view bytes) {
    if (!open_ || !onInterface_) return false;
    lan_.inject(std::string(bytes), address_, "group");
    return true;
}

void SimDatagramSocket::deliver(const std::string& bytes, const std::string& from) {
    if (open_ && onDatagram) onDatagram(bytes, from);
}

}  // namespace qb::sim
