#pragma once
// Which new connections the listener takes: no address may open connections faster than a
// rate, nor hold more than a few that have not introduced themselves. A refused connection is
// closed before any work is done for it, so that a crowd from one address costs the node almost
// nothing and the peers from elsewhere still get in.

#include <cstdint>
#include <map>
#include <string>

namespace qb::core {

// New connections one address may open per second; the next are refused until the second is
// over. Far above what a person or a node does (a node opens one connection to another).
constexpr int acceptsPerAddressPerSecond = 50;
// Connections from one address that may wait at once for their peer's introduction (myInfo).
constexpr int unintroducedPerAddressMax = 16;
// Addresses whose rate is tracked at once; beyond it the finished seconds are let go.
constexpr std::size_t rateAddressesMax = 4096;

class Admission {
public:
    // Whether a new connection from the address may be taken at nowMs; it then counts against
    // the address's rate.
    bool admit(const std::string& address, std::int64_t nowMs);
    // A connection from the address was taken and waits for its peer's introduction.
    void waiting(const std::string& address);
    // It no longer waits: introduced or gone.
    void done(const std::string& address);

    std::size_t waitingAddresses() const { return waiting_.size(); }
    std::size_t rateAddresses() const { return rate_.size(); }

private:
    struct Second {
        std::int64_t startMs = 0;
        int accepts = 0;
    };
    void forgetFinishedSeconds(std::int64_t nowMs);

    std::map<std::string, int> waiting_;
    std::map<std::string, Second> rate_;
};

}  // namespace qb::core
