/*
 * Checks a simulated network in which connects, data and closes travel as events on a scheduler,
 * so nothing reaches the other side until a test runs that scheduler. The fixture wraps each
 * socket in a record of what it was told; its helpers listen, connect, and run the events until
 * both ends of a connection exist. Tests then send, close, cut or kill, run the events again and
 * compare the records. The chunking tests use a separate helper that plays one fixed conversation
 * in a world of its own, so that runs with different faults or seeds can be compared.
 */
#include "sim/platform/simnetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/platform/simclock.h"
#include "sim/platform/simrandom.h"

namespace qb::sim {
namespace {

using platform::kStateClosed;
using platform::kStateConnected;
using platform::kStateConnecting;
using platform::kStateError;
using platform::kStateListening;

constexpr int kPort = 2001;
const std::string kA = "10.0.0.1";
const std::string kB = "10.0.0.2";
const std::string kC = "10.0.0.3";

// One socket and everything it was told.
struct End {
    // May be reset by a test while the rest of the record stays readable, which is how destroyed
    // sockets are checked.
    std::unique_ptr<platform::Socket> socket;
    std::vector<std::string> reads;
    std::vector<std::int64_t> readTimesMs;
    int closes = 0;
    // Read inside the close handler, so it shows which state the socket is already in when the
    // handler runs. -1 means no close was heard.
    int stateAtClose = -1;

    std::string stream() const {
        std::string all;
        for (const std::string& read : reads) all += read;
        return all;
    }
};

class SimNetworkTest : public ::testing::Test {
protected:
    // The trace lives as long as the fixture, so a failure anywhere in a test prints the seed that
    // repeats the run.
    explicit SimNetworkTest(std::uint32_t seed = seedFromEnv())
        : seed_(seed), trace_(__FILE__, __LINE__, "QB_SEED=" + std::to_string(seed)) {}

    // Creates the host on first use and returns the same one afterwards, so all sockets of an
    // address share one host and its ports.
    platform::Network& host(const std::string& ip) {
        auto& slot = hosts_[ip];
        if (!slot) slot = net.host(ip);
        return *slot;
    }

    // The handlers keep a reference to the record, so it gets its final place in `ends_` before
    // they are set. They overwrite nothing a test needs: a test may replace them afterwards, but
    // then `reads` or `closes` no longer counts.
    End& watch(std::unique_ptr<platform::Socket> socket) {
        End& end = ends_.emplace_back();
        end.socket = std::move(socket);
        end.socket->onDataArrival = [this, &end](std::string_view bytes) {
            // Copies the bytes, because the view is only a window on memory owned by the caller.
            end.reads.emplace_back(bytes);
            end.readTimesMs.push_back(clock.nowMs());
        };
        end.socket->onClose = [&end] {
            ++end.closes;
            end.stateAtClose = end.socket->state();
        };
        return end;
    }

    End& socketOn(const std::string& ip) { return watch(host(ip).createSocket()); }

    // A listener that takes every request on a fresh socket of its host.
    End& listener(const std::string& ip, int port = kPort) {
        End& end = socketOn(ip);
        end.socket->setLocalPort(port);
        EXPECT_TRUE(end.socket->listen());
        // Captures the address by value, since the handler runs long after this method has
        // returned. The accept has to happen in here: a request id is worthless once its handler
        // is over.
        end.socket->onConnectionRequest = [this, ip](platform::RequestId id) {
            End& accepted = socketOn(ip);
            accepted.socket->setLocalPort(0);
            EXPECT_TRUE(accepted.socket->accept(id));
            accepted_.push_back(&accepted);
        };
        return end;
    }

    // Only starts the connect. The returned end is still connecting until the scheduler has
    // carried the request over and the answer back.
    End& connect(const std::string& from, const std::string& to, int port = kPort) {
        End& end = socketOn(from);
        end.socket->setLocalPort(0);
        EXPECT_TRUE(end.socket->connect(to, port));
        return end;
    }

    // Connects from one host to another's listener and returns (connecting end, accepted end).
    std::pair<End*, End*> pair(const std::string& from, const std::string& to) {
        End& client = connect(from, to);
        // Safe to count after the connect has started, because the request is not delivered before
        // the scheduler runs.
        const std::size_t before = accepted_.size();
        scheduler.runUntil([&] { return client.socket->state() == kStateConnected; }, 1'000);
        EXPECT_EQ(client.socket->state(), kStateConnected);
        EXPECT_EQ(accepted_.size(), before + 1);
        // The accepted end is the newest in the list, which holds as long as no other connect is
        // on its way to a listener at the same time.
        return {&client, accepted_.back()};
    }

    std::uint32_t seed_;
    ::testing::ScopedTrace trace_;
    // The order of these members matters. The clock, scheduler and network are built first and
    // destroyed last, so the hosts and sockets below them go while the things they use still
    // exist.
    SimClock clock;
    SimScheduler scheduler{clock};
    SimNetwork net{scheduler, seed_};
    std::map<std::string, std::unique_ptr<platform::Network>> hosts_;
    // A deque, because adding at its end leaves earlier elements where they are. The handlers,
    // `accepted_` and the tests all hold references or pointers into it, and a vector would move
    // them when it grows.
    std::deque<End> ends_;
    std::vector<End*> accepted_;
};

TEST_F(SimNetworkTest, ConnectAcceptSendAndClose) {
    End& server = listener(kB);
    EXPECT_EQ(server.socket->state(), kStateListening);
    End& client = connect(kA, kB);
    EXPECT_EQ(client.socket->state(), kStateConnecting);
    EXPECT_EQ(client.socket->remoteHostIP(), kB);
    EXPECT_TRUE(accepted_.empty());  // the request takes the latency to arrive

    scheduler.runUntilIdle(1'000);
    ASSERT_EQ(accepted_.size(), 1u);
    End& peer = *accepted_[0];
    EXPECT_EQ(client.socket->state(), kStateConnected);
    EXPECT_EQ(peer.socket->state(), kStateConnected);
    EXPECT_EQ(peer.socket->remoteHostIP(), kA);
    EXPECT_EQ(peer.socket->localIP(), kB);
    EXPECT_EQ(client.socket->localIP(), kA);
    EXPECT_EQ(server.socket->state(), kStateListening);

    EXPECT_TRUE(client.socket->sendData("myInfo,Ann"));
    // The explicit length keeps the zero byte and what follows it; built from the literal alone,
    // the string would stop at "bin". Data has to pass through as plain bytes, not as text.
    EXPECT_TRUE(peer.socket->sendData(std::string("bin\0\xff", 5)));
    EXPECT_TRUE(peer.reads.empty());
    scheduler.runUntilIdle(1'000);
    EXPECT_EQ(peer.reads, (std::vector<std::string>{"myInfo,Ann"}));
    EXPECT_EQ(client.reads, (std::vector<std::string>{std::string("bin\0\xff", 5)}));
    EXPECT_EQ(net.counters(kA).writes, 1u);
    // "myInfo,Ann" is 10 bytes in one write. Host B is charged separately for the 5 bytes its
    // accepted end sent.
    EXPECT_EQ(net.counters(kA).bytesSent, 10u);
    EXPECT_EQ(net.counters(kB).bytesSent, 5u);
    // The listener, the connecting end and the accepted end.
    EXPECT_EQ(net.openSockets(), 3u);

    client.socket->close();
    EXPECT_EQ(client.socket->state(), kStateClosed);
    EXPECT_EQ(client.socket->remoteHostIP(), "");
    EXPECT_FALSE(client.socket->sendData("late"));
    EXPECT_EQ(peer.socket->state(), kStateConnected);  // the close is still on its way
    scheduler.runUntilIdle(1'000);
    EXPECT_EQ(client.closes, 0);  // a local close raises nothing here
    EXPECT_EQ(peer.closes, 1);
    EXPECT_EQ(peer.stateAtClose, kStateClosed);
    EXPECT_EQ(peer.socket->remoteHostIP(), kA);  // still readable after the peer's close
    // Only the listener is left on B: the accepted end stopped counting as open when the close
    // reached it, before anyone closed it locally.
    EXPECT_EQ(net.openSockets(kB), 1u);
    peer.socket->close();  // harmless on a closed socket
    EXPECT_EQ(client.closes, 0);
}

TEST_F(SimNetworkTest, AListenerPortIsTakenOncePerHost) {
    End& first = listener(kB);
    End& second = socketOn(kB);
    second.socket->setLocalPort(kPort);
    // The port is held by the first listener on this host. The same number works on another host,
    // and the refused socket may try again once the port is free.
    EXPECT_FALSE(second.socket->listen());
    End& elsewhere = socketOn(kC);
    elsewhere.socket->setLocalPort(kPort);
    EXPECT_TRUE(elsewhere.socket->listen());
    first.socket->close();
    EXPECT_TRUE(second.socket->listen());
}

TEST_F(SimNetworkTest, RefusedConnectsEndInTheErrorState) {
    struct Case {
        const char* name;
        void (*setUp)(End& listener);
    };
    // Each case spoils a working listener in a different way. To the connecting side they look the
    // same: the error state and no close event, since there never was a connection.
    const Case cases[] = {
        {"no listener", [](End& l) { l.socket->close(); }},
        {"no request handler", [](End& l) { l.socket->onConnectionRequest = nullptr; }},
        {"handler does not accept",
         [](End& l) { l.socket->onConnectionRequest = [](platform::RequestId) {}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        End& server = listener(kB);
        c.setUp(server);
        End& client = connect(kA, kB);
        // One millisecond is less than the latency, so a refusal cannot be known yet.
        scheduler.runFor(1);
        EXPECT_EQ(client.socket->state(), kStateConnecting);
        scheduler.runUntilIdle(1'000);
        EXPECT_EQ(client.socket->state(), kStateError);
        EXPECT_EQ(client.closes, 0);
        // Frees the port, otherwise the next case's listener could not take it.
        server.socket->close();
    }
}

TEST_F(SimNetworkTest, ARequestCanBeAcceptedOnlyInsideItsHandlerAndOnItsHost) {
    End& server = socketOn(kB);
    server.socket->setLocalPort(kPort);
    ASSERT_TRUE(server.socket->listen());
    platform::RequestId kept = 0;
    // Starts as true, so the check below also proves that the handler ran.
    bool acceptedElsewhere = true;
    server.socket->onConnectionRequest = [&](platform::RequestId id) {
        kept = id;
        // The request was made to B, so a socket on C must not be able to take it, even inside the
        // handler.
        acceptedElsewhere = socketOn(kC).socket->accept(id);
    };
    End& client = connect(kA, kB);
    scheduler.runUntilIdle(1'000);
    EXPECT_FALSE(acceptedElsewhere);
    // The right host, but too late: the handler returned without accepting, and that already
    // refused the request. The next line tries an id that was never handed out.
    EXPECT_FALSE(socketOn(kB).socket->accept(kept));
    EXPECT_FALSE(socketOn(kB).socket->accept(12345));
    EXPECT_EQ(client.socket->state(), kStateError);
}

TEST_F(SimNetworkTest, ConnectsThatNeverComplete) {
    listener(kB);
    host(kC);
    // Only the path to C is broken; its listener is set up as usual. The last line of the test
    // shows that the listener works once the host can be reached again.
    net.setReachable(kC, false);
    listener(kC);
    // An address nobody holds, a name, a host that is out of reach and a number that is no valid
    // address. All of them start and then get no answer, so the socket stays connecting instead of
    // turning to an error after a minute.
    for (const std::string address : {"10.0.0.99", "bob-pc", "10.0.0.3", "999.1.1.1"}) {
        SCOPED_TRACE(address);
        End& client = connect(kA, address);
        scheduler.runFor(60'000);
        EXPECT_EQ(client.socket->state(), kStateConnecting);
    }
    EXPECT_TRUE(accepted_.empty());
    net.setReachable(kC, true);
    pair(kA, kC);
}

TEST_F(SimNetworkTest, AConnectInFlightIsLostWhenThePartitionComesFirst) {
    listener(kB);
    End& client = connect(kA, kB);
    // The request has left but not arrived. Reachability counts during the flight too, not just at
    // the start, so the request is lost without an error.
    net.setReachable(kA, false);
    scheduler.runFor(60'000);
    EXPECT_EQ(client.socket->state(), kStateConnecting);
    EXPECT_TRUE(accepted_.empty());
}

TEST_F(SimNetworkTest, ConnectsThatCannotStart) {
    const struct {
        std::string address;
        int port;
    } cases[] = {{"", kPort},
                 {"not an address!", kPort},
                 {"10.0.0.2 ", kPort},
                 {"10.0.0.2", 0},
                 {"10.0.0.2", 65536}};
    listener(kB);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + ":" + std::to_string(c.port));
        End& client = socketOn(kA);
        // These fail in the call itself: nothing is put on its way, and the caller learns it from
        // the return value. The third address differs from a good one only by its trailing blank,
        // and the ports lie just outside 1 to 65535.
        EXPECT_FALSE(client.socket->connect(c.address, c.port));
        EXPECT_NE(client.socket->state(), kStateConnecting);
    }
    EXPECT_THROW(net.host("node-b"), std::invalid_argument);
}

TEST_F(SimNetworkTest, LoopbackReachesTheOwnHost) {
    listener(kA);
    End& client = connect(kA, "127.0.0.1");
    scheduler.runUntilIdle(1'000);
    ASSERT_EQ(accepted_.size(), 1u);
    EXPECT_EQ(client.socket->state(), kStateConnected);
    // Both ends see the loopback address as their peer, not the host's own one.
    EXPECT_EQ(client.socket->remoteHostIP(), "127.0.0.1");
    EXPECT_EQ(accepted_[0]->socket->remoteHostIP(), "127.0.0.1");
}

TEST_F(SimNetworkTest, JitterKeepsEachDirectionInOrder) {
    net.setFaults(Faults{.latencyMs = 5, .jitterMs = 30});
    listener(kB);
    auto [client, peer] = pair(kA, kB);
    std::vector<std::string> sent;
    for (int i = 0; i < 200; ++i) {
        sent.push_back("print," + std::to_string(i));
        client->socket->sendData(sent.back());
        // Runs 1 ms after every third write, so writes leave at different times while earlier ones
        // are still in flight. With up to 30 ms of jitter, a later write could overtake an earlier
        // one if the order were not enforced.
        if (i % 3 == 0) scheduler.runFor(1);
    }
    scheduler.runUntilIdle(10'000);
    EXPECT_EQ(peer->reads, sent);  // neither cut nor joined, and never reordered
}

TEST_F(SimNetworkTest, CloseComesAfterTheDataSentBeforeIt) {
    net.setFaults(Faults{.latencyMs = 2, .jitterMs = 40, .cutProbability = 0.5});
    listener(kB);
    auto [client, peer] = pair(kA, kB);
    std::string sent;
    for (int i = 0; i < 50; ++i) {
        sent += "moreFile,2," + std::to_string(i) + ";";
        // Sends the last 13 characters of the text so far: "moreFile,2,0;" for 0, but
        // "oreFile,2,10;" for 10, whose entry has 14. The 50 writes make 650 bytes, so the check
        // at the end compares with the sender's counter and not with `sent`.
        client->socket->sendData(sent.substr(sent.size() - 13));
    }
    client->socket->close();
    int closesSeenWithData = -1;
    // Notes how much had arrived when the close was heard. Any byte delivered later would make the
    // stream longer than this number, and -1 would remain if no close came. It replaces the
    // fixture's handler, so `closes` does not count here.
    peer->socket->onClose = [&] { closesSeenWithData = static_cast<int>(peer->stream().size()); };
    scheduler.runUntilIdle(10'000);
    EXPECT_EQ(closesSeenWithData, static_cast<int>(peer->stream().size()));
    EXPECT_EQ(net.counters(kA).bytesSent, peer->stream().size());
}

// Runs one fixed conversation over a link with the given faults; returns what A's peer read.
std::vector<std::string> converse(std::uint32_t seed, const Faults& faults,
                                  std::vector<std::int64_t>* timesMs = nullptr) {
    // A world of its own for each call. Two calls with the same seed start from the same time and
    // state, so any difference in the result comes from the seed or the faults.
    SimClock clock;
    SimScheduler scheduler(clock);
    SimNetwork net(scheduler, seed, faults);
    auto a = net.host(kA);
    auto b = net.host(kB);
    auto server = b->createSocket();
    server->setLocalPort(kPort);
    server->listen();
    std::unique_ptr<platform::Socket> peer;
    std::vector<std::string> reads;
    server->onConnectionRequest = [&](platform::RequestId id) {
        peer = b->createSocket();
        peer->accept(id);
        // Set after the accept, which loses nothing: data arrives only through later events, never
        // inside this handler.
        peer->onDataArrival = [&](std::string_view bytes) {
            reads.emplace_back(bytes);
            if (timesMs) timesMs->push_back(clock.nowMs());
        };
    };
    auto client = a->createSocket();
    client->connect(kB, kPort);
    scheduler.runUntilIdle(1'000);
    // The writes are 12 to 18 bytes long, so a shifted boundary is unlikely to land on another
    // write's end. Five leave at the same instant before time moves on by 100 ms, which gives
    // joining something to join.
    for (int i = 0; i < 40; ++i) {
        client->sendData("searchFor," + std::string(static_cast<std::size_t>(i % 7 + 1), 'x') +
                         ",");
        if (i % 5 == 4) scheduler.runFor(100);
    }
    scheduler.runUntilIdle(10'000);
    return reads;
}

// Has to build the same writes as the loop in `converse`; the chunking test compares the two.
std::vector<std::string> expectedWrites() {
    std::vector<std::string> writes;
    for (int i = 0; i < 40; ++i) {
        writes.push_back("searchFor," + std::string(static_cast<std::size_t>(i % 7 + 1), 'x') +
                         ",");
    }
    return writes;
}

std::string concat(const std::vector<std::string>& chunks) {
    std::string all;
    for (const std::string& chunk : chunks) all += chunk;
    return all;
}

// Offsets in the stream where one chunk ends and the next begins.
std::set<std::size_t> boundaries(const std::vector<std::string>& chunks) {
    std::set<std::size_t> ends;
    std::size_t at = 0;
    // Adds the running total after each chunk: chunks of 12 and 13 bytes give the offsets 12 and
    // 25.
    for (const std::string& chunk : chunks) ends.insert(at += chunk.size());
    return ends;
}

TEST(SimNetworkFaultsTest, CutAndJoinChangeOnlyTheChunking) {
    const std::uint32_t seed = seedFromEnv();
    SCOPED_TRACE("QB_SEED=" + std::to_string(seed));
    const struct {
        const char* name;
        Faults faults;
        bool splits;  // some read ends inside a write
        bool joins;   // some read runs across the end of a write
    } cases[] = {
        {"clean", Faults{}, false, false},
        {"cut", Faults{.cutProbability = 1.0}, true, false},
        {"join", Faults{.joinProbability = 1.0, .joinWindowMs = 5}, false, true},
        {"cut and join", Faults{.jitterMs = 3, .cutProbability = 0.7, .joinProbability = 0.5}, true,
         true},
    };
    const std::vector<std::string> writes = expectedWrites();
    const std::set<std::size_t> writeEnds = boundaries(writes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> reads = converse(seed, c.faults);
        EXPECT_EQ(concat(reads), concat(writes));
        const std::set<std::size_t> readEnds = boundaries(reads);
        // True if some offset of the first set is not in the second. Take writes ending at 12 and
        // 25. Reads ending at 5, 12 and 25 have the extra 5, so a write was split. A single read
        // ending at 25 lacks the 12, so two writes were joined.
        auto missing = [](const std::set<std::size_t>& from, const std::set<std::size_t>& in) {
            return std::any_of(from.begin(), from.end(),
                               [&](std::size_t x) { return !in.count(x); });
        };
        EXPECT_EQ(missing(readEnds, writeEnds), c.splits);
        EXPECT_EQ(missing(writeEnds, readEnds), c.joins);
    }
}

TEST(SimNetworkFaultsTest, PiecesOfOneWriteArriveWithinTheSpread) {
    const std::uint32_t seed = seedFromEnv();
    SCOPED_TRACE("QB_SEED=" + std::to_string(seed));
    std::vector<std::int64_t> timesMs;
    const Faults faults{.cutProbability = 1.0, .pieceSpreadMs = 3};
    const std::vector<std::string> reads = converse(seed, faults, &timesMs);
    // The writes come in bursts of five, 100 ms apart; a burst arrives within its spread.
    for (std::size_t i = 1; i < timesMs.size(); ++i) {
        const std::int64_t gapMs = timesMs[i] - timesMs[i - 1];
        // Five writes with a spread of 3 ms each stay within 15 ms. The next burst leaves 100 ms
        // after the last one, so the gap between bursts is at least about 85 ms. A gap between 15
        // and 80 would mean a piece strayed from its burst.
        EXPECT_TRUE(gapMs <= faults.pieceSpreadMs * 5 || gapMs >= 80) << gapMs;
    }
}

TEST(SimNetworkFaultsTest, TheSeedDecidesTheChunking) {
    const std::uint32_t seed = seedFromEnv();
    SCOPED_TRACE("QB_SEED=" + std::to_string(seed));
    const Faults faults{.jitterMs = 5, .cutProbability = 0.8, .joinProbability = 0.5};
    std::vector<std::int64_t> timesOnce, timesTwice;
    const auto once = converse(seed, faults, &timesOnce);
    EXPECT_EQ(converse(seed, faults, &timesTwice), once);
    // The arrival times must repeat as well, not only the way the bytes are cut.
    EXPECT_EQ(timesTwice, timesOnce);
    EXPECT_NE(converse(seed + 1, faults), once);
}

TEST_F(SimNetworkTest, KillClosesEveryConnectionOfTheHost) {
    listener(kA);
    listener(kB);
    // The first of each pair is the connecting end. Host A therefore owns `toB` here and `toC` on
    // the next line, while `fromA` and `fromC` are the survivors on B and C.
    auto [toB, fromA] = pair(kA, kB);
    auto [fromC, toC] = pair(kC, kA);
    net.kill(kA);
    // Checked before the scheduler runs: the sockets die at once, and only the news to the other
    // hosts takes time.
    EXPECT_EQ(net.openSockets(kA), 0u);
    scheduler.runUntilIdle(1'000);
    EXPECT_EQ(fromA->closes, 1);
    EXPECT_EQ(fromC->closes, 1);
    EXPECT_EQ(toB->closes + toC->closes, 0);  // a dead process hears nothing
    End& again = connect(kC, kA);
    scheduler.runUntilIdle(1'000);
    EXPECT_EQ(again.socket->state(), kStateError);  // its listener died with it
}

TEST_F(SimNetworkTest, CutBreaksOnlyTheLinksBetweenTheTwoHosts) {
    listener(kB);
    auto [ab, ba] = pair(kA, kB);
    auto [cb, bc] = pair(kC, kB);
    ab->socket->sendData("lost in flight");
    net.cut(kA, kB);
    // Sending still succeeds, as the cut has not been noticed at this end. The return value says
    // that the bytes were taken, not that they arrive.
    EXPECT_TRUE(ba->socket->sendData("lost too"));  // it does not know yet
    cb->socket->sendData("still fine");
    scheduler.runUntilIdle(1'000);
    EXPECT_EQ(ab->closes, 1);
    EXPECT_EQ(ba->closes, 1);
    EXPECT_TRUE(ab->reads.empty());
    EXPECT_TRUE(ba->reads.empty());
    EXPECT_EQ(bc->reads, (std::vector<std::string>{"still fine"}));
    EXPECT_EQ(bc->closes + cb->closes, 0);
    pair(kA, kB);  // new connections go through again
}

// What each way a connect or a connection ends leaves in the socket's lastFailure: the end of
// the connect that failed, or of the connection, as seen from the end that is watched.
TEST_F(SimNetworkTest, EveryEndNamesItsCause) {
    using platform::SocketFailure;
    struct Case {
        const char* what;
        // Starts the connect or breaks the connection, and returns the end whose cause is checked.
        // The events that carry the outcome run later, in the loop.
        std::function<End*()> run;
        SocketFailure cause;
    };
    const Case cases[] = {
        {"nothing listens on the port", [&] { return &connect(kA, kB, kPort + 1); },
         SocketFailure::Refused},
        {"the network cannot reach the address",
         [&] {
             net.setNoRoute(kC);
             return &connect(kA, kC);
         },
         SocketFailure::NoRoute},
        {"the name does not exist", [&] { return &connect(kA, "nosuch.invalid"); },
         SocketFailure::NameNotFound},
        // No one to answer: the connect stays on its way, and gives up only when its owner does.
        {"nobody holds the address", [&] { return &connect(kA, "10.0.0.99"); },
         SocketFailure::None},
        {"a name nobody resolves", [&] { return &connect(kA, "ann-host"); }, SocketFailure::None},
        {"the peer closes",
         [&] {
             auto [client, peer] = pair(kA, kB);
             peer->socket->close();
             return client;
         },
         SocketFailure::None},
        {"the link is cut",
         [&] {
             auto [client, peer] = pair(kA, kB);
             // A cut link shows up as a reset, whereas a peer that closes, or whose whole host is
             // killed, leaves no failure behind.
             net.cut(kA, kB);
             return client;
         },
         SocketFailure::Reset},
        // Last: its listener dies with it.
        {"the peer's host dies",
         [&] {
             auto [client, peer] = pair(kA, kB);
             net.kill(kB);
             return client;
         },
         SocketFailure::None},
    };
    // The table above only stores functions. None of them runs before the loop, so the listener is
    // there in time.
    listener(kB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        End* end = c.run();
        scheduler.runUntilIdle(1'000);
        EXPECT_EQ(end->socket->lastFailure(), c.cause);
        // The next attempt starts clean.
        end->socket->close();
        EXPECT_EQ(end->socket->lastFailure(), SocketFailure::None);
    }
}

TEST_F(SimNetworkTest, OldBytesNeverReachTheNextConnectionOfASocket) {
    net.setFaults(Faults{.latencyMs = 5, .jitterMs = 20});
    listener(kB);
    listener(kC);
    auto [client, peerB] = pair(kA, kB);
    peerB->socket->sendData("from B");
    // Connecting again gives up the old connection first. B's end hears a close for it, while this
    // end hears none, because it left by its own choice.
    client->socket->connect(kC, kPort);  // reuses the socket before B's bytes arrive
    scheduler.runUntilIdle(1'000);
    ASSERT_EQ(client->socket->state(), kStateConnected);
    EXPECT_EQ(client->socket->remoteHostIP(), kC);
    EXPECT_TRUE(client->reads.empty());
    EXPECT_EQ(client->closes, 0);
    EXPECT_EQ(peerB->closes, 1);
}

TEST_F(SimNetworkTest, BytesSentToAClosedEndAreLost) {
    listener(kB);
    auto [closer, peer] = pair(kA, kB);
    auto [destroyed, otherPeer] = pair(kA, kB);
    closer->socket->close();
    // Destroying the socket has to look like a close to the other side.
    destroyed->socket.reset();
    // Both peers still believe in their connections until the closes arrive.
    EXPECT_TRUE(peer->socket->sendData("too late"));
    EXPECT_TRUE(otherPeer->socket->sendData("too late"));
    scheduler.runUntilIdle(1'000);
    EXPECT_TRUE(closer->reads.empty());
    EXPECT_EQ(peer->closes + otherPeer->closes, 2);
    // Two writes of 8 bytes. The counter grows when a write is taken, whether or not anyone is
    // left to read it.
    EXPECT_EQ(net.counters(kB).bytesSent, 16u);  // counted as sent all the same
}

TEST_F(SimNetworkTest, HandlersMayDestroyTheirSocket) {
    // Cuts every write, so more pieces, and the close, are still due when the first piece destroys
    // the socket. None of them may reach a handler that is gone.
    net.setFaults(Faults{.cutProbability = 1.0});
    listener(kB);
    auto [client, peer] = pair(kA, kB);
    int reads = 0;
    peer->socket->onDataArrival = [&](std::string_view) {
        peer->socket.reset();
        ++reads;  // the handler's own captures must outlive the socket
    };
    client->socket->sendData("a message cut into many pieces");
    client->socket->close();
    scheduler.runUntilIdle(1'000);
    EXPECT_EQ(reads, 1);

    // A listener destroyed by its own request handler; the request is refused.
    End& server = listener(kC);
    int requests = 0;
    server.socket->onConnectionRequest = [&](platform::RequestId) {
        // The handler ends without an accept, so the request is refused just as if the listener
        // were still there.
        server.socket.reset();
        ++requests;
    };
    End& refused = connect(kA, kC);
    scheduler.runUntilIdle(1'000);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(refused.socket->state(), kStateError);
}

TEST_F(SimNetworkTest, DestroyingAConnectedSocketClosesIt) {
    listener(kB);
    auto [client, peer] = pair(kA, kB);
    client->socket.reset();
    scheduler.runUntilIdle(1'000);
    // The peer cannot tell a destroyed socket from a closed one: it hears exactly one close.
    EXPECT_EQ(peer->closes, 1);
    EXPECT_EQ(net.openSockets(kA), 0u);
}

}  // namespace
}  // namespace qb::sim
