#pragma once
// The wire between every simulated node of a test: hosts by IPv4 address, listeners by
// port, and the faults a real network shows (delay, cut and joined reads, partitions,
// dead hosts), all drawn from one seed. It must outlive every socket made on it.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/socket.h"
#include "sim/platform/faults.h"
#include "sim/platform/simrandom.h"
#include "sim/platform/simscheduler.h"

namespace qb::sim {

class SimSocket;

class SimNetwork {
public:
    struct HostCounters {
        std::uint64_t bytesSent = 0;
        std::uint64_t writes = 0;  // accepted sendData calls
    };

    SimNetwork(SimScheduler& scheduler, std::uint32_t seed, Faults faults = {});
    SimNetwork(const SimNetwork&) = delete;
    SimNetwork& operator=(const SimNetwork&) = delete;
    ~SimNetwork();

    std::uint32_t seed() const { return seed_; }
    SimScheduler& scheduler() { return scheduler_; }

    // The Network one node uses; its sockets report ip as LocalIP. Throws
    // std::invalid_argument when ip is not a dotted IPv4 address.
    std::unique_ptr<platform::Network> host(const std::string& ip);

    // Faults of every link that has none of its own.
    void setFaults(const Faults& faults) { defaultFaults_ = faults; }
    // Faults between two hosts, both directions.
    void setLinkFaults(const std::string& ipA, const std::string& ipB, const Faults& faults);
    const Faults& faults(const std::string& ipA, const std::string& ipB) const;

    // Breaks every connection between the two hosts: bytes in flight are lost, and both
    // ends get onClose after the latency, as a reset.
    void cut(const std::string& ipA, const std::string& ipB);
    // An unreachable host neither reaches nor is reached by new connects: they stay in
    // Connecting. Connections already made are left alone (cut them to break them).
    void setReachable(const std::string& ip, bool reachable);
    // New connects to the address fail after the latency with no route, as when a router
    // answers that it cannot reach it. Names ending in ".invalid" are never found.
    void setNoRoute(const std::string& ip) { noRoute_.insert(ip); }
    // The program on the host reads nothing from now on: what is written to it stays in the
    // writing socket for good (its bytesToWrite), as when the peer's receive window is full.
    void stopReading(const std::string& ip) { notReading_.insert(ip); }
    // The host's process died: every socket of it closes, and the peers get onClose.
    void kill(const std::string& ip);

    // Whether the host's sockets can start TLS sessions (the stand-in's); all can at first.
    void setTlsAvailable(const std::string& ip, bool available) {
        if (available)
            noTls_.erase(ip);
        else
            noTls_.insert(ip);
    }
    bool tlsAvailable(const std::string& ip) const { return !noTls_.count(ip); }

    HostCounters counters(const std::string& ip) const;
    // Sockets not in state Closed, over all hosts or on one.
    std::size_t openSockets() const;
    std::size_t openSockets(const std::string& ip) const;

private:
    friend class SimSocket;

    struct Request {
        std::uint64_t connector;
        std::uint64_t connection;
        std::string fromHost;  // the connector's
        std::string host;      // the listener's
        std::string remoteIP;  // the connector as the accepting side sees it
        int port;
    };

    std::uint64_t enroll(SimSocket* socket);
    void withdraw(std::uint64_t id) { sockets_.erase(id); }
    SimSocket* find(std::uint64_t id) const;
    SimSocket* listenerAt(const std::string& host, int port) const;
    bool reachable(const std::string& ip) const { return !unreachable_.count(ip); }
    bool reads(const std::string& ip) const { return !notReading_.count(ip); }
    std::uint64_t newConnection() { return ++lastConnection_; }
    int ephemeralPort();
    SimRandom& random() { return random_; }
    std::int64_t transitMs(const Faults& faults);
    void countWrite(const std::string& host, std::size_t bytes);

    // Steps of a connect, each after the link's latency.
    bool startConnect(SimSocket& socket, const std::string& address, int port);
    void arrive(std::uint64_t connector, std::uint64_t connection, std::string host,
                std::string remoteIP, int port);
    // The connect fails after the latency, refused unless why says otherwise.
    void refuse(std::uint64_t connector, std::uint64_t connection, const Faults& faults,
                platform::SocketFailure why = platform::SocketFailure::Refused);
    bool accept(SimSocket& socket, platform::RequestId id);
    std::string requestIP(const std::string& host, platform::RequestId id) const;
    // Runs event later unless the network is gone by then.
    void later(std::int64_t dueMs, std::function<void()> event);

    SimScheduler& scheduler_;
    const std::uint32_t seed_;
    SimRandom random_;
    Faults defaultFaults_;
    std::map<std::pair<std::string, std::string>, Faults> linkFaults_;
    std::set<std::string> hosts_;
    std::set<std::string> unreachable_;
    std::set<std::string> noRoute_;
    std::set<std::string> notReading_;
    std::set<std::string> noTls_;
    std::map<std::string, HostCounters> counters_;
    // By creation order, so that kill and cut touch sockets in the same order every run.
    std::map<std::uint64_t, SimSocket*> sockets_;
    std::map<platform::RequestId, Request> requests_;
    std::uint64_t lastSocket_ = 0;
    std::uint64_t lastConnection_ = 0;
    platform::RequestId lastRequest_ = 0;
    int nextEphemeralPort_ = 49152;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qb::sim
