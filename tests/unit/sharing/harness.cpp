/*
 * Runs nodes and hand-played peers in one process on virtual time. Timers, answers, connection
 * attempts, arrivals and closes are queued in World::events, and run() executes them by time and
 * then by creation, moving the clock along. Events that point at a timer or an endpoint also hold
 * a shared flag, checked before the object is touched, because the object may be gone by then.
 * Connection numbers do the same for traffic: an event made for an earlier connection finds a
 * different number and does nothing.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace qb::sharingtest {

namespace fs = std::filesystem;

namespace {

class ManualTimer : public platform::Timer {
  public:
    explicit ManualTimer(World& w) : world_(w) {}
    ~ManualTimer() override { stop(); }
    void start(int intervalMs) override {
        stop();
        // Every start gets its own token, so an event left from an earlier start finds its token
        // false and does nothing. Starting for 500 ms and again for 100 ms fires once, after 100.
        token_ = std::make_shared<bool>(true);
        auto token = token_;
        world_.after(intervalMs, [this, token] {
            if (!*token) return;
            *token = false;
            // The token is already false, so isActive() reads false inside the callback, and the
            // callback may start the timer again.
            if (onTimeout) onTimeout();
        });
    }
    void stop() override {
        if (token_) *token_ = false;
        token_.reset();
    }
    bool isActive() const override { return token_ && *token_; }

  private:
    World& world_;
    std::shared_ptr<bool> token_;
};

}  // namespace

std::unique_ptr<platform::Timer> Timers::createTimer() {
    return std::make_unique<ManualTimer>(world_);
}

void Boxes::question(const std::string&, std::function<void(bool)> answer) {
    // The answer is fixed when the question is asked; changing answerYes before the event runs has
    // no effect on it.
    const bool yes = answerYes;
    world_.post([answer = std::move(answer), yes] { answer(yes); });
}

std::unique_ptr<platform::Socket> Network::createSocket() {
    return std::make_unique<Endpoint>(world_, ip_);
}

Endpoint::~Endpoint() {
    *alive_ = false;
    // Still tells the peer, since those events depend on the peer's flag and not on the one just
    // cleared.
    close();
}

bool Endpoint::listen() {
    const auto key = std::make_pair(ip_, port_);
    if (world_.listeners.count(key)) return false;
    world_.listeners[key] = this;
    state_ = platform::kStateListening;
    return true;
}

bool Endpoint::connect(const std::string& host, int port) {
    close();
    state_ = platform::kStateConnecting;
    remoteIP_ = host;
    connection_ = world_.nextConnection++;
    // A close() or another connect() before the event runs changes connection_, which abandons
    // this attempt. The true returned below means only that the attempt was queued.
    const auto mine = connection_;
    auto alive = alive_;
    world_.post([this, alive, mine, host, port] {
        if (!*alive || connection_ != mine) return;
        const auto it = world_.listeners.find({host, port});
        if (it == world_.listeners.end()) {
            state_ = platform::kStateError;
            return;
        }
        const auto id = world_.nextRequest++;
        world_.requests[id] = this;
        if (it->second->onConnectionRequest) it->second->onConnectionRequest(id);
        // accept() removes the request, so finding it still here means the listener did not take
        // it during its callback; it cannot be accepted later.
        if (world_.requests.erase(id)) state_ = platform::kStateError;
    });
    return true;
}

bool Endpoint::accept(platform::RequestId id) {
    const auto it = world_.requests.find(id);
    if (it == world_.requests.end()) return false;
    Endpoint* other = it->second;
    world_.requests.erase(it);
    close();
    // Both ends take the same new number, after close() has given this end a number of its own.
    // Arrivals and closes compare against it.
    connection_ = world_.nextConnection++;
    other->connection_ = connection_;
    peer_ = other;
    other->peer_ = this;
    state_ = other->state_ = platform::kStateConnected;
    remoteIP_ = other->ip_;
    other->remoteIP_ = ip_;
    return true;
}

bool Endpoint::sendData(std::string_view bytes) {
    if (state_ != platform::kStateConnected || !peer_) return false;
    Endpoint* to = peer_;
    world_.log.push_back({ip_, to->ip_, std::string(bytes)});
    if (world_.cutAndJoin) {
        // Messages gather in one buffer with a single flush pending, so the pieces keep their
        // order and neighbouring messages can arrive joined.
        inFlight_ += bytes;
        if (!flushPending_) {
            flushPending_ = true;
            const auto conn = connection_;
            auto mine = alive_;
            world_.after(World::latencyMs, [this, mine, conn] {
                if (*mine) flushSome(conn);
            });
        }
        return true;
    }
    // The receiver's flag is the one that matters: a message already sent can arrive after its
    // sender is destroyed.
    auto alive = to->alive_;
    const auto conn = connection_;
    world_.after(World::latencyMs, [to, alive, conn, data = std::string(bytes)] {
        if (!*alive || to->connection_ != conn) return;
        if (to->onDataArrival) to->onDataArrival(data);
    });
    return true;
}

void Endpoint::flushSome(std::uint64_t conn) {
    flushPending_ = false;
    if (connection_ != conn || !peer_) {
        inFlight_.clear();
        return;
    }
    // A piece from one byte to all that waits; the rest follows a little later.
    std::uniform_int_distribution<std::size_t> size(1, inFlight_.size());
    // One flush in four sends everything; the others draw a length. With 10 bytes waiting, that is
    // 1 to 10.
    const std::size_t n = world_.random() % 4 == 0 ? inFlight_.size() : size(world_.random);
    const std::string piece = inFlight_.substr(0, n);
    inFlight_.erase(0, n);
    // The next flush is queued before the piece is handed over, because the receiver's callback
    // may close or destroy this end.
    if (!inFlight_.empty()) {
        flushPending_ = true;
        auto mine = alive_;
        world_.after(static_cast<std::int64_t>(world_.random() % 3), [this, mine, conn] {
            if (*mine) flushSome(conn);
        });
    }
    if (peer_->onDataArrival) peer_->onDataArrival(piece);
}

void Endpoint::deliverClose(std::uint64_t conn) {
    auto alive = alive_;
    // Posted so that onClose does not run inside the other end's close().
    world_.post([this, alive, conn] {
        if (!*alive || connection_ != conn) return;
        peer_ = nullptr;
        state_ = platform::kStateClosing;
        if (onClose) onClose();
    });
}

void Endpoint::close() {
    if (state_ == platform::kStateListening) {
        const auto it = world_.listeners.find({ip_, port_});
        if (it != world_.listeners.end() && it->second == this) world_.listeners.erase(it);
    }
    if (peer_ && !inFlight_.empty()) {
        // What was sent before the close arrives before it.
        Endpoint* to = peer_;
        world_.post([to, alive = to->alive_, conn = connection_, data = inFlight_] {
            if (*alive && to->connection_ == conn && to->onDataArrival) to->onDataArrival(data);
        });
    }
    inFlight_.clear();
    if (peer_) {
        // Needs the shared number, so it comes before connection_ changes below. Clearing the
        // peer's link at once makes its sendData() fail even before its onClose runs.
        peer_->deliverClose(connection_);
        peer_->peer_ = nullptr;
        peer_ = nullptr;
    }
    state_ = platform::kStateClosed;
    connection_ = world_.nextConnection++;
}

// Both ends get onClose here, whereas close() notifies only the other end.
void Endpoint::cut() {
    if (!peer_) return;
    peer_->deliverClose(connection_);
    deliverClose(connection_);
}

Host::Host(World& w, std::string ipIn, const fs::path& root)
    : ip(std::move(ipIn)),
      app(root / ip / "app"),
      share(root / ip / "share"),
      down(root / ip / "down"),
      net(w, ip),
      timers(w),
      view(w) {
    for (const auto& p : {app, share, down}) fs::create_directories(p);
    node = std::make_unique<core::Node>(platform::Services{net, timers, w.clock, view, files},
                                        core::Node::Options{app.string(), share.string()});
}

int Host::slotOf(const std::string& name) {
    auto& s = st();
    // lstNodes holds four strings per slot, name first and address second, so slot 3 has them at 8
    // and 9.
    for (int k = 0; k < s.slotCount; ++k)
        if (s.lstNodes[static_cast<std::size_t>(4 * k)] == name) return k + 1;
    return 0;
}

void Host::select(const std::string& name) {
    const int slot = slotOf(name);
    const std::string ipOf =
        slot ? st().lstNodes[static_cast<std::size_t>(4 * (slot - 1) + 1)] : "";
    form().tvwConnects.select(name + ipOf);
}

void Host::put(const std::string& folder, const std::string& name, const std::string& bytes) {
    const fs::path dir = folder == "share" ? share : folder == "down" ? down : app;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the folders are set again.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    node->setShareFolder(form().Dir2.get());
    node->setDownloadFolder(form().Dir1.get());
}

RawPeer::RawPeer(World& w, std::string ipIn, std::string nameIn)
    : world(w), ip(std::move(ipIn)), name(std::move(nameIn)), sock(w, ip) {
    sock.onDataArrival = [this](std::string_view b) { inbox.emplace_back(b); };
}

void RawPeer::connectTo(Host& h) {
    sock.connect(h.ip, h.st().connectionPort);
    // The host introduces itself after its check; the peer answers in kind.
    world.run(1000);
    send("myInfo," + name + "," + ip + ",yes,0,null");
    world.run(1000);
    // Discards the introduction, so the test starts with an empty inbox.
    take();
}

void RawPeer::send(const std::string& message) { sock.sendData(message); }

std::vector<std::string> RawPeer::take() {
    std::vector<std::string> out;
    out.swap(inbox);
    return out;
}

World::World() {
    std::random_device rd;
    root =
        fs::temp_directory_path() / ("qb-sharing-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root);
}

World::~World() {
    // Closing sockets still use the listeners and queue events. Those members are declared after
    // hosts and would be destroyed before it, so the hosts have to go explicitly first. A RawPeer
    // must likewise end before its World.
    hosts.clear();
    events.clear();
    std::error_code ec;
    fs::remove_all(root, ec);
}

Host& World::addHost(const std::string& ip, const std::string& name) {
    hosts.push_back(std::make_unique<Host>(*this, ip, root));
    Host& h = *hosts.back();
    h.form().txtName = name;
    h.node->Form_Load();
    h.node->setDownloadFolder(h.down.string());
    run();
    return h;
}

void World::connect(Host& a, Host& b) {
    a.node->cmdConnect_Click(b.ip);
    run();
}

void World::after(std::int64_t delayMs, std::function<void()> f) {
    // The sequence number keeps events due in the same millisecond in the order they were queued
    // and their keys distinct.
    events.emplace(std::make_pair(clock.now + delayMs, seq++), std::move(f));
}

void World::run(std::int64_t limitMs) {
    const std::int64_t end = clock.now + limitMs;
    std::size_t budget = eventsPerRunMax;
    while (!events.empty()) {
        if (budget-- == 0) {
            ADD_FAILURE() << "the network does not come to rest";
            return;
        }
        auto it = events.begin();
        // Later events stay queued for another run, and the clock stays at the last event executed
        // instead of moving on to end.
        if (it->first.first > end) break;
        if (it->first.first > clock.now) clock.now = it->first.first;
        // Taken out before the call, because the callback may queue events or call run() itself
        // and must not meet this one again.
        auto f = std::move(it->second);
        events.erase(it);
        f();
    }
}

std::vector<std::string> messagesBetween(const World& w, const std::string& from,
                                         const std::string& to) {
    std::vector<std::string> out;
    for (const auto& s : w.log)
        if (s.from == from && s.to == to) out.push_back(s.bytes);
    return out;
}

std::string everyByte(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::mt19937 gen(seed);
    // Seed 0 counts upwards and wraps, so 256 bytes hold each value once and byte 256 is 0 again;
    // other seeds give a repeatable random sequence.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed == 0 ? (i & 0xFF) : (gen() & 0xFF));
    return s;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Directory iteration has no specified order, so sorting is what lets tests compare whole
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qb::sharingtest
