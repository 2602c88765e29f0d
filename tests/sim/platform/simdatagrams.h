#pragma once
// A simulated link for datagrams: every socket on it is one host's, with one interface; the
// group and the broadcast address reach every open socket, the sender's own included (as a
// multicast socket with loopback hears itself), a host address only that host. Each delivery
// is an event on the scheduler, deliveryMs after the send.

#include <functional>
#include <string>
#include <vector>

#include "platform/datagram.h"
#include "sim/platform/simscheduler.h"

namespace qb::sim {

class SimDatagramSocket;

class SimLan {
public:
    static constexpr const char* broadcast = "10.0.0.255";
    static constexpr std::int64_t deliveryMs = 1;

    explicit SimLan(SimScheduler& scheduler) : scheduler_(scheduler) {}
    SimScheduler& scheduler() { return scheduler_; }

    // A datagram from address into the link, as any host (or a hostile one) sends it.
    void inject(std::string bytes, const std::string& from, const std::string& to);
    // Every datagram sent by a socket: from, to ("group" for the group).
    std::function<void(const std::string& from, const std::string& to, const std::string& bytes)>
        onSent;

private:
    friend class SimDatagramSocket;
    void add(SimDatagramSocket* s) { sockets_.push_back(s); }
    void remove(SimDatagramSocket* s) { std::erase(sockets_, s); }

    SimScheduler& scheduler_;
    std::vector<SimDatagramSocket*> sockets_;
};

class SimDatagramSocket final : public platform::DatagramSocket {
public:
    SimDatagramSocket(SimLan& lan, std::string address) : lan_(lan), address_(std::move(address)) {
        lan_.add(this);
    }
    ~SimDatagramSocket() override { lan_.remove(this); }

    bool open(int port, const std::string& group, const std::vector<std::string>& only) override;
    void close() override { open_ = false; }
    std::vector<platform::NetInterface> interfaces() const override;
    bool sendTo(std::string_view bytes, const std::string& address) override;
    bool sendToGroup(std::string_view bytes) override;

    const std::string& address() const { return address_; }
    bool isOpen() const { return open_; }
    // Another program holds the port: the next open fails.
    bool portTaken = false;

private:
    friend class SimLan;
    void deliver(const std::string& bytes, const std::string& from);

    SimLan& lan_;
    std::string address_;
    bool open_ = false;
    bool onInterface_ = false;
};

}  // namespace qb::sim
