#pragma once
// A node's network with a recorder in between: every write of every socket it makes is kept,
// with the address it went to, so a test can read exactly what the node said to whom. Each
// message the node sends is one write, so the record is a list of whole messages.

#include <memory>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace qb::sim {

class WireTap final : public platform::Network {
public:
    struct Write {
        std::string to;  // the peer's address as the socket reports it
        std::string bytes;
    };

    explicit WireTap(std::unique_ptr<platform::Network> inner) : inner_(std::move(inner)) {}
    std::unique_ptr<platform::Socket> createSocket() override;

    const std::vector<Write>& writes() const { return *writes_; }
    // The messages sent to one address that begin with verb and a comma, in order.
    std::vector<std::string> sent(const std::string& to, const std::string& verb) const;
    // The last of those, "" when there is none.
    std::string last(const std::string& to, const std::string& verb) const;
    void clear() { writes_->clear(); }

private:
    std::unique_ptr<platform::Network> inner_;
    std::shared_ptr<std::vector<Write>> writes_ = std::make_shared<std::vector<Write>>();
};

}  // namespace qb::sim
