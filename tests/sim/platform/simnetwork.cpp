/*
 * Plays the network for simulated nodes by turning connects, refusals and breaks into events on
 * the virtual clock. startConnect checks the address and schedules arrive, arrive hands a request
 * id to the listener's handler, and accept, called from inside that handler, links the two
 * sockets; a request left untaken goes to refuse, which ends the connector in the error state.
 * Scheduled steps carry ids instead of pointers, since a socket may close, reconnect or be
 * destroyed meanwhile. Delays are drawn from one seeded generator, so the order of the draws
 * matters to a repeatable run.
 */
#include "sim/platform/simnetwork.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "sim/platform/simhost.h"
#include "sim/platform/simsocket.h"

namespace qb::sim {

using platform::kStateClosed;
using platform::kStateConnecting;
using platform::kStateError;
using platform::kStateListening;

namespace {

// Four parts of one to three digits, each at most 255, with nothing after the fourth. "1234.0.0.1"
// fails because the first part stops after "123" and finds "4" where a dot must be.
bool isDottedIPv4(const std::string& text) {
    int parts = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t start = at;
        int value = 0;
        while (at < text.size() && at - start < 3 &&
               std::isdigit(static_cast<unsigned char>(text[at]))) {
            // Three digits at most, so value stays below 1000 and cannot overflow.
            value = value * 10 + (text[at] - '0');
            ++at;
        }
        if (at == start || value > 255) return false;
        if (++parts == 4) return at == text.size();
        if (at == text.size() || text[at] != '.') return false;
        ++at;
    }
}

// What a resolver would try to look up; anything else fails before a connect starts.
bool isHostName(const std::string& text) {
    if (text.empty() || text.size() > 253 || text.front() == '.' || text.front() == '-')
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    });
}

bool isLoopback(const std::string& dotted) { return dotted.rfind("127.", 0) == 0; }

// The names reserved never to exist: a resolver says so at once, without asking anyone.
bool isNeverFound(const std::string& name) {
    const std::string reserved = ".invalid";
    return name.size() > reserved.size() &&
           name.compare(name.size() - reserved.size(), reserved.size(), reserved) == 0;
}

// Puts the pair in text order, so that A to B and B to A share one entry.
std::pair<std::string, std::string> linkKey(const std::string& a, const std::string& b) {
    return a < b ? std::pair(a, b) : std::pair(b, a);
}

}  // namespace

SimNetwork::SimNetwork(SimScheduler& scheduler, std::uint32_t seed, Faults faults)
    : scheduler_(scheduler), seed_(seed), random_(seed), defaultFaults_(faults) {}

SimNetwork::~SimNetwork() = default;

std::unique_ptr<platform::Network> SimNetwork::host(const std::string& ip) {
    // A loopback address always means the connector's own host in startConnect, so a host under
    // one could never be reached.
    if (!isDottedIPv4(ip) || isLoopback(ip)) {
        throw std::invalid_argument("a simulated host needs a dotted IPv4 address: " + ip);
    }
    hosts_.insert(ip);
    return std::make_unique<SimHost>(*this, ip);
}

void SimNetwork::setLinkFaults(const std::string& ipA, const std::string& ipB,
                               const Faults& faults) {
    linkFaults_[linkKey(ipA, ipB)] = faults;
}

// The reference points into the network's own data, so a later setFaults or setLinkFaults shows
// through it.
const Faults& SimNetwork::faults(const std::string& ipA, const std::string& ipB) const {
    auto it = linkFaults_.find(linkKey(ipA, ipB));
    return it == linkFaults_.end() ? defaultFaults_ : it->second;
}

void SimNetwork::cut(const std::string& ipA, const std::string& ipB) {
    const Faults& link = faults(ipA, ipB);
    for (auto& [id, socket] : sockets_) {
        SimSocket* peer = socket->peer_;
        if (socket->state_ != platform::kStateConnected || !peer) continue;
        const bool between = (socket->hostIP_ == ipA && peer->hostIP_ == ipB) ||
                             (socket->hostIP_ == ipB && peer->hostIP_ == ipA);
        if (!between) continue;
        // Both ends are handled here from the copied peer pointer, so the second is still reached
        // once the first has been severed. Each draws its own delay, so with jitter they may learn
        // of the break at different times.
        for (SimSocket* end : {socket, peer}) {
            end->sever();
            end->enqueue(scheduler_.nowMs() + transitMs(link), {}, true,
                         platform::SocketFailure::Reset);
        }
    }
}

// Looked up when a connect starts and again when it arrives, so a change in between also counts.
void SimNetwork::setReachable(const std::string& ip, bool reachable) {
    if (reachable) {
        unreachable_.erase(ip);
    } else {
        unreachable_.insert(ip);
    }
}

void SimNetwork::kill(const std::string& ip) {
    for (auto& [id, socket] : sockets_) {
        if (socket->hostIP_ == ip) socket->close();
    }
}

SimNetwork::HostCounters SimNetwork::counters(const std::string& ip) const {
    auto it = counters_.find(ip);
    return it == counters_.end() ? HostCounters{} : it->second;
}

std::size_t SimNetwork::openSockets() const {
    return std::count_if(sockets_.begin(), sockets_.end(),
                         [](const auto& entry) { return entry.second->state_ != kStateClosed; });
}

std::size_t SimNetwork::openSockets(const std::string& ip) const {
    return std::count_if(sockets_.begin(), sockets_.end(), [&ip](const auto& entry) {
        return entry.second->hostIP_ == ip && entry.second->state_ != kStateClosed;
    });
}

// Ids start at 1 and are not reused, so an id held by an event finds its own socket or nothing.
std::uint64_t SimNetwork::enroll(SimSocket* socket) {
    sockets_[++lastSocket_] = socket;
    return lastSocket_;
}

SimSocket* SimNetwork::find(std::uint64_t id) const {
    auto it = sockets_.find(id);
    return it == sockets_.end() ? nullptr : it->second;
}

SimSocket* SimNetwork::listenerAt(const std::string& host, int port) const {
    for (const auto& [id, socket] : sockets_) {
        if (socket->state_ == kStateListening && socket->port_ == port && socket->hostIP_ == host) {
            return socket;
        }
    }
    return nullptr;
}

int SimNetwork::ephemeralPort() {
    const int port = nextEphemeralPort_;
    // Runs from 49152 to 65535 and then starts over.
    nextEphemeralPort_ = port == 65535 ? 49152 : port + 1;
    return port;
}

std::int64_t SimNetwork::transitMs(const Faults& faults) {
    // A negative latency counts as 0. Each call draws from the shared generator, so an added or
    // moved call shifts all later draws.
    return std::max(faults.latencyMs, 0) + random_.between(0, faults.jitterMs);
}

void SimNetwork::countWrite(const std::string& host, std::size_t bytes) {
    HostCounters& counters = counters_[host];
    counters.bytesSent += bytes;
    ++counters.writes;
}

// False means the connect never began and the socket was left untouched; true means only that it
// is under way, and a failure comes later as an event.
bool SimNetwork::startConnect(SimSocket& socket, const std::string& address, int port) {
    if (port <= 0 || port > 65535) return false;
    const bool dotted = isDottedIPv4(address);
    if (!dotted && !isHostName(address)) return false;
    socket.renew(kStateConnecting);
    socket.remoteIP_ = dotted ? address : "";
    // This is the connector's own port; the port argument is the one it wants to reach.
    socket.port_ = socket.localPort_ != 0 ? socket.localPort_ : ephemeralPort();
    // No name service here: a lookup never answers, as on a network without one, except that
    // the names reserved never to exist are not found.
    if (!dotted && isNeverFound(address)) {
        // A name has no address to find a link by, so the default faults set the delay.
        refuse(socket.id_, socket.connection_, defaultFaults_,
               platform::SocketFailure::NameNotFound);
    }
    if (!dotted) return true;
    const bool loopback = isLoopback(address);
    const std::string target = loopback ? socket.hostIP_ : address;
    // Tested before the host is looked up, so an address with no route fails even if no such host
    // was ever made.
    if (noRoute_.count(target)) {
        refuse(socket.id_, socket.connection_, faults(socket.hostIP_, target),
               platform::SocketFailure::NoRoute);
        return true;
    }
    const bool partitioned = !reachable(target) || !reachable(socket.hostIP_);
    // An unknown or partitioned host: the connect hangs until someone gives up on it.
    if (!hosts_.count(target) || (partitioned && !loopback)) return true;
    later(scheduler_.nowMs() + transitMs(faults(socket.hostIP_, target)),
          [this, id = socket.id_, connection = socket.connection_, target,
           remoteIP = loopback ? std::string("127.0.0.1") : socket.hostIP_,
           port] { arrive(id, connection, target, remoteIP, port); });
    return true;
}

void SimNetwork::arrive(std::uint64_t connector, std::uint64_t connection, std::string host,
                        std::string remoteIP, int port) {
    SimSocket* from = find(connector);
    // The id and connection number together pick out this one attempt: if the socket has since
    // gone, closed or begun another connect, the event does nothing.
    if (!from || from->connection_ != connection || from->state_ != kStateConnecting) return;
    const bool partitioned = !reachable(host) || !reachable(from->hostIP_);
    if (partitioned && !isLoopback(remoteIP)) return;  // lost on the way
    const Faults& link = faults(from->hostIP_, host);
    SimSocket* listener = listenerAt(host, port);
    // A listener without a handler refuses just as a port nobody listens on does.
    if (!listener || !listener->onConnectionRequest) {
        refuse(connector, connection, link);
        return;
    }
    const platform::RequestId id = ++lastRequest_;
    // Stored before the handler runs, because accept and requestIP get only the id and look the
    // rest up here.
    requests_[id] = Request{connector, connection, from->hostIP_, host, std::move(remoteIP), port};
    auto handler = listener->onConnectionRequest;  // the handler may destroy the listener
    handler(id);
    // accept removes the request, so finding it still here means the handler did not take it. An
    // id is therefore of use only while the handler runs.
    if (requests_.erase(id)) refuse(connector, connection, link);
}

void SimNetwork::refuse(std::uint64_t connector, std::uint64_t connection, const Faults& faults,
                        platform::SocketFailure why) {
    later(scheduler_.nowMs() + transitMs(faults), [this, connector, connection, why] {
        SimSocket* from = find(connector);
        if (!from || from->connection_ != connection || from->state_ != kStateConnecting) return;
        // A refused connect ends in the error state, as the real sockets report it.
        const std::string remoteIP = from->remoteIP_;
        // The address is saved before renew and put back after it, so the failed socket still
        // tells whom it tried to reach.
        from->renew(kStateError);
        from->remoteIP_ = remoteIP;
        from->failure_ = why;
    });
}

bool SimNetwork::accept(SimSocket& socket, platform::RequestId id) {
    auto it = requests_.find(id);
    // An id already used up, or a socket on another host than the listener's, takes nothing.
    if (it == requests_.end() || it->second.host != socket.hostIP_) return false;
    const Request request = std::move(it->second);
    requests_.erase(it);
    SimSocket* from = find(request.connector);
    // A socket that accepts its own request counts as no longer waiting, so it is never linked to
    // itself.
    const bool waiting = from && from->connection_ == request.connection &&
                         from->state_ == kStateConnecting && from != &socket;
    if (!waiting) {
        // The connector gave up while its request was being handled: gone as soon as taken.
        socket.link(nullptr, request.fromHost, request.remoteIP, request.port);
        socket.enqueue(socket.nextDueMs(faults(socket.hostIP_, request.fromHost)), {}, true);
        return true;
    }
    socket.link(from, from->hostIP_, request.remoteIP, request.port);
    from->link(&socket, socket.hostIP_, from->remoteIP_, from->port_);
    return true;
}

std::string SimNetwork::requestIP(const std::string& host, platform::RequestId id) const {
    auto it = requests_.find(id);
    if (it == requests_.end() || it->second.host != host) return {};
    return it->second.remoteIP;
}

void SimNetwork::later(std::int64_t dueMs, std::function<void()> event) {
    // The scheduler may still hold events when the network is destroyed. alive_ goes with the
    // network, so the weak pointer expires and the event, which uses this, is skipped.
    scheduler_.at(dueMs, [alive = std::weak_ptr<bool>(alive_), event = std::move(event)] {
        if (!alive.expired()) event();
    });
}

}  // namespace qb::sim
