#pragma once
// UDP datagrams on the local network: one socket bound to a fixed port on every IPv4 address,
// a member of one multicast group, for finding other nodes nearby.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qb::platform {

// An IPv4 interface that is up, can multicast and is no loopback.
struct NetInterface {
    std::string name;       // "eth0"
    std::string address;    // dotted IPv4
    std::string broadcast;  // dotted IPv4; "" where the interface has none
    bool operator==(const NetInterface&) const = default;
};

class DatagramSocket {
public:
    virtual ~DatagramSocket() = default;

    // Binds port on every IPv4 address (shared with other programs that ask for sharing) and
    // joins group on each interface named in only, or on every one when only is empty. False
    // when the port cannot be had; an interface that cannot join is left out.
    virtual bool open(int port, const std::string& group, const std::vector<std::string>& only) = 0;
    // Leaves the group and lets the port go; harmless when closed.
    virtual void close() = 0;
    // The interfaces open uses now.
    virtual std::vector<NetInterface> interfaces() const = 0;
    // To one address (a host or a broadcast address); false when it could not be sent.
    virtual bool sendTo(std::string_view bytes, const std::string& address) = 0;
    // To the group on every interface in use, reaching no further than the link (TTL 1).
    virtual bool sendToGroup(std::string_view bytes) = 0;

    // A datagram arrived from address.
    std::function<void(std::string_view bytes, const std::string& address)> onDatagram;
    // An interface or an address of this machine came or went.
    std::function<void()> onNetworkChanged;
};

}  // namespace qb::platform
