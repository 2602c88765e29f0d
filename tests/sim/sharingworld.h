#pragma once
// Nodes on the simulated network for the sharing scenarios: each with real folders of its own
// under a temporary folder, every write on the wire recorded, and raw peers whose every
// message the test writes and reads itself. Seeded: a failure reports QB_SEED.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/lane.h"
#include "node/node.h"
#include "platform/platform.h"
#include "sim/platform/simclock.h"
#include "sim/platform/simnetwork.h"
#include "sim/platform/simrecorder.h"
#include "sim/platform/simscheduler.h"
#include "sim/platform/simtimers.h"
#include "sim/platform/simview.h"
#include "sim/platform/stdfilesystem.h"
#include "sim/platform/wiretap.h"

namespace qb::sharingtest {

class World;

// A node with its own folders: app, share and download.
struct Host {
    Host(World& w, std::string ip, const std::filesystem::path& root,
         const core::CodePage& codePage = {}, bool laneOffer = true);
    std::string ip;
    std::filesystem::path app, share, down;
    sim::WireTap net;  // into the world's records
    sim::SimView view;
    sim::StdFileSystem files;
    sim::SimRecorder recorder;
    std::unique_ptr<node::Node> node;

    core::MainForm& form() { return node->frmMain(); }
    core::NodeState& st() { return node->state(); }
    // The texts of the message boxes shown so far.
    std::vector<std::string> boxes() const;
    // The slot whose peer has this name, 0 when none.
    int slotOf(const std::string& name);
    // Selects the peer's top-level entry in the tree.
    void select(const std::string& name);
    // Every line the node's transcript was given, whole, even those it has let go since (it
    // keeps only its newest lines).
    const std::string& transcript() const { return heard; }
    std::string heard;
    // Writes a file into "app", "share" or "down" and reads both folders again.
    void put(const std::string& folder, const std::string& name, const std::string& bytes);
};

// A peer the test plays by hand: it connects to a host, names itself, and records what comes.
struct RawPeer {
    RawPeer(World& w, std::string ip, std::string name);
    void connectTo(Host& h);
    void send(const std::string& message);
    // What arrived so far, one entry per read; taken out.
    std::vector<std::string> take();
    // Sends the message, runs the world until it rests, and takes what came back.
    std::vector<std::string> exchange(const std::string& message);
    World& world;
    std::string ip, name;
    sim::WireTap net;
    std::unique_ptr<platform::Socket> sock;
    std::vector<std::string> inbox;
};

class World {
public:
    explicit World(std::uint32_t seed = sim::seedFromEnv());
    ~World();

    // laneOffer false: a node that speaks only the plain wire. port: where it listens, when
    // not the default.
    Host& addHost(const std::string& ip, const std::string& name,
                  const core::CodePage& codePage = {}, bool laneOffer = true, int port = 0);
    // a connects to b ("address:port" when b listens on another port), and both are
    // introduced.
    void connect(Host& a, Host& b);
    // The host lists the folder of the peer of that name and asks for the named file from
    // it; nothing has run since the request.
    void askFor(Host& h, const std::string& peer, const std::string& name);
    // The host asks for the named file of the peer's listing it has; nothing runs.
    void request(Host& h, const std::string& peer, const std::string& name);
    // The ways a transfer between two connected hosts is cut short.
    enum class Cut { LinkBreaks, ReceiverDrops, SenderDrops, SenderDies };
    // Cuts the connection between the receiver and the sender (each knows the other by the
    // name given) the way how says; nothing runs yet.
    void cut(Cut how, Host& receiver, const std::string& receiverName, Host& sender,
             const std::string& senderName);
    // Runs events until nothing is due within limitMs of virtual time; the clock stays at
    // the last event. Fails the test when the network never comes to rest.
    void run(std::int64_t limitMs = 5'000);
    // Runs events until done() holds; false when limitMs of virtual time passed first.
    bool runUntil(const std::function<bool()>& done, std::int64_t limitMs = 60'000) {
        return scheduler.runUntil(done, limitMs);
    }
    // Moves the clock on without running anything.
    void advance(std::int64_t ms) { clock.advance(ms); }
    // The network of the host at ip, with its writes and reads going into log and reads.
    sim::WireTap tap(const std::string& ip);
    // The messages from one host to the other from log entry mark on.
    std::vector<std::string> sentSince(std::size_t mark, const Host& from, const Host& to) const;

    // A run that handles more events than this has found a storm of messages.
    static constexpr std::size_t eventsPerRunMax = 5'000'000;

    const std::uint32_t seed;
    ::testing::ScopedTrace trace;
    sim::SimClock clock;
    sim::SimScheduler scheduler{clock};
    sim::SimNetwork network{scheduler, seed};
    sim::SimTimers timers{scheduler};
    std::filesystem::path root;
    std::vector<std::unique_ptr<Host>> hosts;
    // Every write any socket made, in order: from, to, bytes.
    struct Sent {
        std::string from, to, bytes;
    };
    std::vector<Sent> log;
    // Every read any socket got, in order: from, to, bytes.
    std::vector<Sent> reads;
};

// A peer played by hand on the lane: it connects, offers the lane, and reads the node's frames.
struct LanePeer {
    LanePeer(World& w, const std::string& ip, const std::string& name) : raw(w, ip, name) {}
    void join(Host& h) {
        raw.connectTo(h);
        raw.send(std::string(core::laneOfferWelcome));
        raw.world.run();
        // The node's second offer; every byte after it is framed, and comes once this peer's
        // own second offer has shown it speaks the lane.
        std::string got;
        for (const auto& r : raw.take()) got += r;
        ASSERT_EQ(got, core::laneOfferWelcome);
        raw.send(std::string(core::laneOfferWelcome));
        raw.world.run();
        std::vector<std::string> welcome;
        for (const auto& r : raw.take()) ASSERT_TRUE(reader.feed(r, welcome)) << reader.error();
    }
    void send(const std::string& message) { raw.send(core::laneFrame(message)); }
    // The messages that came since the last take.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (const auto& r : raw.take()) EXPECT_TRUE(reader.feed(r, out)) << reader.error();
        return out;
    }
    std::vector<std::string> exchange(const std::string& message) {
        send(message);
        raw.world.run();
        return take();
    }
    RawPeer raw;
    core::LaneReader reader;
};

// Bob's node and a peer played by hand, Eve, connected to it.
class BobAndRawPeer : public ::testing::Test {
protected:
    void SetUp() override { peer.connectTo(bob); }
    std::vector<std::string> exchange(const std::string& m) { return peer.exchange(m); }
    World w;
    Host& bob = w.addHost("10.0.0.2", "Bob");
    RawPeer peer{w, "10.0.0.9", "Eve"};
};

std::string everyByte(std::size_t n, unsigned seed = 0);
std::string readFile(const std::filesystem::path& p);
// Every entry of a folder, hidden ones included, sorted.
std::vector<std::string> entries(const std::filesystem::path& folder);

}  // namespace qb::sharingtest
