#pragma once
// A small world for the sharing tests: nodes on a loopback network with a manual clock,
// timers that fire as the clock moves, real files in a temporary folder per node, and raw
// peers whose every message the test writes and reads itself.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/node.h"
#include "platform/platform.h"
#include "sim/platform/stdfilesystem.h"

namespace qb::sharingtest {

class World;

class ManualClock : public platform::Clock {
  public:
    std::int64_t nowMs() const override { return now; }
    std::string shortDate() const override { return "12/21/26"; }
    std::string longTime() const override { return "3:45:12 PM"; }
    std::int64_t now = 1'000'000;
};

class Timers : public platform::TimerFactory {
  public:
    explicit Timers(World& w) : world_(w) {}
    std::unique_ptr<platform::Timer> createTimer() override;

  private:
    World& world_;
};

class Boxes : public platform::View {
  public:
    explicit Boxes(World& w) : world_(w) {}
    void messageBox(const std::string& text, platform::BoxOrigin) override {
        shown.push_back(text);
    }
    void question(const std::string& text, std::function<void(bool)> answer) override;
    void setFocus(const std::string&) override {}
    std::vector<std::string> shown;
    bool answerYes = true;

  private:
    World& world_;
};

class Endpoint;

class Network : public platform::Network {
  public:
    Network(World& w, std::string ip) : world_(w), ip_(std::move(ip)) {}
    std::unique_ptr<platform::Socket> createSocket() override;
    const std::string& ip() const { return ip_; }

  private:
    World& world_;
    std::string ip_;
};

// One socket; connected endpoints point at each other.
class Endpoint : public platform::Socket {
  public:
    Endpoint(World& w, std::string ip) : world_(w), ip_(std::move(ip)) {}
    ~Endpoint() override;
    int state() const override { return state_; }
    std::string remoteHostIP() const override { return peer_ ? peer_->ip_ : remoteIP_; }
    std::string localIP() const override { return ip_; }
    void setLocalPort(int port) override { port_ = port; }
    bool listen() override;
    bool accept(platform::RequestId id) override;
    bool connect(const std::string& host, int port) override;
    bool sendData(std::string_view bytes) override;
    void close() override;

    // The network lost the connection without a close from either end reaching the other
    // until now: both ends see the peer close.
    void cut();

  private:
    friend class World;
    World& world_;
    std::string ip_;
    int port_ = 0;
    int state_ = platform::kStateClosed;
    Endpoint* peer_ = nullptr;
    std::string remoteIP_;
    // Changes whenever this end closes or joins a connection: bytes and closes meant for an
    // earlier connection are not delivered.
    std::uint64_t connection_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Bytes on their way to the peer when the world cuts and joins the stream.
    std::string inFlight_;
    bool flushPending_ = false;
    void flushSome(std::uint64_t connection);
    void deliverClose(std::uint64_t connection);
};

// A node of the world with its own folders: app, share and download.
struct Host {
    Host(World& w, std::string ip, const std::filesystem::path& root);
    std::string ip;
    std::filesystem::path app, share, down;
    Network net;
    Timers timers;
    Boxes view;
    sim::StdFileSystem files;
    std::unique_ptr<core::Node> node;

    core::MainForm& form() { return node->frmMain(); }
    core::NodeState& st() { return node->state(); }
    // The slot whose peer has this name, 0 when none.
    int slotOf(const std::string& name);
    // Selects the peer's top-level entry in the tree.
    void select(const std::string& name);
    std::string transcript() { return form().txtOutput.text(); }
    void put(const std::string& folder, const std::string& name, const std::string& bytes);
};

// A peer the test plays by hand: it connects to a host, names itself, and records what comes.
struct RawPeer {
    RawPeer(World& w, std::string ip, std::string name);
    void connectTo(Host& h);
    void send(const std::string& message);
    // Messages received so far, each the bytes of one arrival; taken out.
    std::vector<std::string> take();
    World& world;
    std::string ip, name;
    Endpoint sock;
    std::vector<std::string> inbox;
};

class World {
  public:
    World();
    ~World();

    Host& addHost(const std::string& ip, const std::string& name);
    // a connects to b, and both are introduced.
    void connect(Host& a, Host& b);
    // Runs events, moving the clock to each timer in turn, until nothing is left to do within
    // limitMs of virtual time.
    void run(std::int64_t limitMs = 5'000);
    void after(std::int64_t delayMs, std::function<void()> f);
    void post(std::function<void()> f) { after(0, std::move(f)); }

    // Each arrival takes this long; a run that handles more events than the cap has found a
    // storm of messages.
    static constexpr std::int64_t latencyMs = 1;
    static constexpr std::size_t eventsPerRunMax = 5'000'000;
    // When set, the bytes of each connection arrive cut at random places and joined across
    // messages, as TCP may deliver them.
    bool cutAndJoin = false;
    std::mt19937 random{1};

    ManualClock clock;
    std::filesystem::path root;
    std::vector<std::unique_ptr<Host>> hosts;
    // Every message sent by any endpoint, in order: from, to, bytes.
    struct Sent {
        std::string from, to, bytes;
    };
    std::vector<Sent> log;

    // Listeners by address and port.
    std::map<std::pair<std::string, int>, Endpoint*> listeners;
    std::map<platform::RequestId, Endpoint*> requests;
    platform::RequestId nextRequest = 1;
    std::uint64_t nextConnection = 1;

    // Pending events by time, then by the order they were made.
    std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> events;
    std::uint64_t seq = 0;
};

// The texts of the messages in bytes between from and to (by IP), in order.
std::vector<std::string> messagesBetween(const World& w, const std::string& from,
                                         const std::string& to);

std::string everyByte(std::size_t n, unsigned seed = 0);
std::string readFile(const std::filesystem::path& p);
// Every entry of a folder, hidden ones included, sorted.
std::vector<std::string> entries(const std::filesystem::path& folder);

}  // namespace qb::sharingtest
