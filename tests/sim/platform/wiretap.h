#pragma once
// A node's network with a tap in between: every write and every read of every socket it makes
// passes it, with the peer's address. The tap keeps the writes, so a test can read exactly what
// the node said to whom; each message the node sends is one write, so the record is a list of
// whole messages. Watchers hear of writes and reads as they happen, for a record that spans
// several nodes or one of what a node read.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"

namespace qb::sim {

class WireTap final : public platform::Network {
public:
    struct Write {
        std::string to;  // the peer's address as the socket reports it
        std::string bytes;
    };
    // The peer's address as the socket reports it, and the bytes.
    using Watcher = std::function<void(const std::string& peer, std::string_view bytes)>;
    // Whether the tap keeps the writes itself; a tap whose watchers keep what they need, or
    // that runs in a fuzz loop, keeps nothing.
    enum class Keep { writes, nothing };

    explicit WireTap(std::unique_ptr<platform::Network> inner, Keep keep = Keep::writes);
    std::unique_ptr<platform::Socket> createSocket() override;
    bool tlsAvailable() const override { return inner_->tlsAvailable(); }

    // Told of every accepted write after the socket took it, and of every read before the
    // node has it.
    void watchWrites(Watcher watcher) { taps_->onWrite = std::move(watcher); }
    void watchReads(Watcher watcher) { taps_->onRead = std::move(watcher); }

    const std::vector<Write>& writes() const { return taps_->writes; }
    // The messages sent to one address that begin with verb and a comma, in order.
    std::vector<std::string> sent(const std::string& to, const std::string& verb) const;
    // The last of those, "" when there is none.
    std::string last(const std::string& to, const std::string& verb) const;
    void clear() { taps_->writes.clear(); }
    // The message one write carries: the write itself, or the message in a lane frame.
    static std::string message(std::string_view bytes);

    // What the sockets share with their network: a socket may outlive it.
    struct Taps {
        bool keepWrites = true;
        std::vector<Write> writes;
        Watcher onWrite, onRead;
    };

private:
    std::unique_ptr<platform::Network> inner_;
    std::shared_ptr<Taps> taps_ = std::make_shared<Taps>();
};

}  // namespace qb::sim
