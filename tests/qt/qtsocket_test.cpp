// The Qt sockets over real loopback connections: node A on 127.0.0.2, node B on 127.0.0.3.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QHostAddress>
#include <QSocketNotifier>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "eventloop.h"
#include "platform/qt/qtnetwork.h"

namespace qb::platform::qt {
namespace {

using qttest::spinFor;
using qttest::spinUntil;

// Listens on a high port of its own; several test runs may share the machine.
int listenOnFreePort(Socket& listener) {
    const int base = 20000 + static_cast<int>(getpid() % 20000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = 20000 + (base - 20000 + attempt * 97) % 40000;
        listener.setLocalPort(port);
        if (listener.listen()) return port;
    }
    return 0;
}

// One end of a connection with what its events delivered.
struct Endpoint {
    std::unique_ptr<Socket> socket;
    std::string received;
    std::string events;  // "d" per DataArrival, "c" per Close, in order
};

// Every message Qt prints while it lives, kept instead of going to standard error.
class QtMessages {
public:
    QtMessages() : previous_(qInstallMessageHandler(&QtMessages::record)) { current_ = this; }
    ~QtMessages() {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    const std::vector<std::string>& all() const { return messages_; }

private:
    static void record(QtMsgType, const QMessageLogContext&, const QString& text) {
        if (current_) current_->messages_.push_back(text.toStdString());
    }
    static inline QtMessages* current_ = nullptr;
    QtMessageHandler previous_;
    std::vector<std::string> messages_;
};

// A bare blocking connect from outside Qt; -1 when it is not through within half a second, as
// when the listener's backlog is full: the system then drops the connect and tries it again
// only after a second.
int connectBare(const char* ip, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const timeval halfASecond{0, 500'000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &halfASecond, sizeof halfASecond);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = ::inet_addr(ip);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
    ::close(fd);
    return -1;
}

// A bare client outside Qt that, once armed, sends its last bytes and resets the connection (as
// when a peer's process ends with data of ours unread) from a socket notifier of its own: in the
// same pass of the event loop as the node's sockets, after the loop has polled them. Its bytes
// and its reset arrive between the node's poll and the node's next write.
class AbortingPeer {
public:
    AbortingPeer(const char* ip, int port) : fd_(connectBare(ip, port)) {}
    ~AbortingPeer() { abort(); }
    bool connected() const { return fd_ >= 0; }

    void armLastWords(std::string bytes) {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this, bytes] {
            notifier_->setEnabled(false);
            if (::send(fd_, bytes.data(), bytes.size(), 0) < 0) return;
            const linger reset{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            abort();
        });
    }

private:
    void abort() {
        if (fd_ < 0) return;
        ::close(fd_);
        fd_ = -1;
    }
    int fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

class LoopbackPair : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = listenOnFreePort(*listener_);
        ASSERT_NE(port_, 0);
        served_.socket = netA_.createSocket();
        watch(served_);
        watch(client_, netB_.createSocket());
        listener_->onConnectionRequest = [this](RequestId id) {
            served_.socket->setLocalPort(0);
            acceptedInHandler_ = served_.socket->accept(id);
            seenInHandler_ = served_.socket->remoteHostIP();
        };
    }

    // As the node does: gather the bytes, and close the slot when the peer closes it.
    void watch(Endpoint& end, std::unique_ptr<Socket> socket = nullptr) {
        if (socket) end.socket = std::move(socket);
        end.socket->onDataArrival = [&end](std::string_view bytes) {
            end.received.append(bytes);
            end.events += 'd';
        };
        end.socket->onClose = [&end] {
            end.events += 'c';
            end.socket->close();
        };
    }

    void connectPair() {
        client_.socket->setLocalPort(0);
        ASSERT_TRUE(client_.socket->connect("127.0.0.2", port_));
        ASSERT_TRUE(spinUntil([this] {
            return client_.socket->state() == kStateConnected &&
                   served_.socket->state() == kStateConnected;
        }));
    }

    bool bothConnected() const {
        return client_.socket->state() == kStateConnected &&
               served_.socket->state() == kStateConnected;
    }

    QtNetwork netA_{QHostAddress("127.0.0.2")};
    QtNetwork netB_{QHostAddress("127.0.0.3")};
    std::unique_ptr<Socket> listener_ = netA_.createSocket();
    int port_ = 0;
    Endpoint served_;  // A's slot for the incoming connection
    Endpoint client_;  // B's slot that connects out
    bool acceptedInHandler_ = false;
    std::string seenInHandler_;
};

TEST_F(LoopbackPair, ConnectAndAcceptReachConnectedWithDottedAddresses) {
    EXPECT_EQ(listener_->state(), kStateListening);
    EXPECT_EQ(listener_->localIP(), "127.0.0.2");
    EXPECT_EQ(client_.socket->state(), kStateClosed);

    ASSERT_TRUE(client_.socket->connect("127.0.0.2", port_));
    EXPECT_EQ(client_.socket->state(), kStateConnecting);
    ASSERT_TRUE(spinUntil([this] { return bothConnected(); }));

    EXPECT_TRUE(acceptedInHandler_);
    // The node reads the peer's address right after Accept, still inside the request.
    EXPECT_EQ(seenInHandler_, "127.0.0.3");
    EXPECT_EQ(served_.socket->remoteHostIP(), "127.0.0.3");
    EXPECT_EQ(client_.socket->remoteHostIP(), "127.0.0.2");
    EXPECT_EQ(listener_->state(), kStateListening);
    EXPECT_EQ(client_.events + served_.events, "");
}

TEST_F(LoopbackPair, BytesArriveExactlyInBothDirections) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    std::string megabyte(1 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : megabyte) c = static_cast<char>(random());
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"control bytes", std::string("a\0b\r\nc\xff\r", 8)},
        {"every byte value", everyByte},
        {"one megabyte", megabyte},
    };

    connectPair();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [from, to] : {std::pair{&client_, &served_}, std::pair{&served_, &client_}}) {
            to->received.clear();
            ASSERT_TRUE(from->socket->sendData(c.bytes));
            ASSERT_TRUE(spinUntil([&] { return to->received.size() >= c.bytes.size(); }));
            EXPECT_EQ(to->received.size(), c.bytes.size());
            EXPECT_TRUE(to->received == c.bytes);
        }
    }
}

TEST_F(LoopbackPair, PeerCloseRaisesCloseOnTheOtherSideOnly) {
    for (bool clientCloses : {true, false}) {
        SCOPED_TRACE(clientCloses ? "client closes" : "served side closes");
        client_.events.clear();
        served_.events.clear();
        connectPair();
        Endpoint& closer = clientCloses ? client_ : served_;
        Endpoint& other = clientCloses ? served_ : client_;

        closer.socket->close();
        EXPECT_EQ(closer.socket->state(), kStateClosed);
        ASSERT_TRUE(spinUntil([&] { return !other.events.empty(); }));
        spinFor(100);
        EXPECT_EQ(other.events, "c");
        EXPECT_EQ(closer.events, "");
        EXPECT_EQ(other.socket->state(), kStateClosed);
    }
}

TEST_F(LoopbackPair, LastBytesBeforeCloseArriveAheadOfTheClose) {
    connectPair();
    ASSERT_TRUE(client_.socket->sendData("bye,null"));
    client_.socket->close();
    ASSERT_TRUE(spinUntil([this] { return served_.events.find('c') != std::string::npos; }));
    EXPECT_EQ(served_.received, "bye,null");
    EXPECT_EQ(served_.events.back(), 'c');
    EXPECT_EQ(served_.events.find('c'), served_.events.size() - 1);
}

// A peer says its last words and goes at once while the node still has output for it. The node's
// write then fails and Qt drops the connection: it closes the descriptor and then the socket
// device, and only then reports the close. The words must still reach the node before the
// close, and nothing may read the closed device (Qt would warn "device not open").
TEST_F(LoopbackPair, LastWordsOfAPeerGoneWhileTheNodeWritesArriveBeforeItsClose) {
    const std::string eightMegabytes(8 << 20, 'x');
    const struct {
        const char* name;
        int rounds;
        // Connects a peer to the served slot; it says its last words and goes while the node
        // writes to it.
        std::function<void(const std::string& lastWords)> run;
    } cases[] = {
        {"a Qt peer closes on the first bytes of 8 MB, which the node cannot send at once", 50,
         [&](const std::string& lastWords) {
             connectPair();
             client_.socket->onDataArrival = [this, lastWords](std::string_view) {
                 client_.socket->sendData(lastWords);
                 client_.socket->close();
             };
             ASSERT_TRUE(served_.socket->sendData(eightMegabytes));
             // A Qt socket reads away what waits for it as it closes, so that its close goes
             // out as a close, not a reset: it may come after the last words, not with them.
             ASSERT_TRUE(
                 spinUntil([this] { return served_.events.find('c') != std::string::npos; }));
         }},
        {"a bare peer resets the connection between the node's poll and its next write", 300,
         [&](const std::string& lastWords) {
             AbortingPeer peer("127.0.0.2", port_);
             ASSERT_TRUE(peer.connected());
             ASSERT_TRUE(spinUntil([this] { return served_.socket->state() == kStateConnected; }));
             peer.armLastWords(lastWords);
             ASSERT_TRUE(served_.socket->sendData(std::string(64 * 1024, 'x')));
             ASSERT_TRUE(spinUntil([this] { return !served_.events.empty(); }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QtMessages messages;
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(round);
            served_.received.clear();
            served_.events.clear();
            const std::string lastWords = "print,bye " + std::to_string(round);
            c.run(lastWords);
            if (HasFatalFailure()) return;
            ASSERT_EQ(served_.events.find('c'), served_.events.size() - 1) << served_.events;
            ASSERT_EQ(served_.received, lastWords);
            ASSERT_EQ(messages.all(), std::vector<std::string>{});
        }
    }
}

TEST_F(LoopbackPair, SocketsCanBeReusedAfterClose) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        connectPair();
        ASSERT_TRUE(client_.socket->sendData("ping"));
        ASSERT_TRUE(spinUntil([this] { return served_.received == "ping"; }));
        served_.received.clear();
        client_.socket->close();
        ASSERT_TRUE(spinUntil([this] { return served_.socket->state() == kStateClosed; }));
    }
}

TEST_F(LoopbackPair, RefusedConnectNeverLooksConnectedAndRaisesNoClose) {
    listener_->close();
    EXPECT_EQ(listener_->state(), kStateClosed);

    bool sawConnected = false;
    ASSERT_TRUE(client_.socket->connect("127.0.0.2", port_));
    ASSERT_TRUE(spinUntil([&] {
        sawConnected |= client_.socket->state() == kStateConnected;
        return client_.socket->state() != kStateConnecting;
    }));
    spinFor(50);
    EXPECT_FALSE(sawConnected);
    const int failedState = client_.socket->state();
    EXPECT_TRUE(failedState == kStateClosed || failedState == kStateError) << failedState;
    EXPECT_EQ(client_.events, "");

    client_.socket->close();
    EXPECT_EQ(client_.socket->state(), kStateClosed);
    ASSERT_TRUE(listener_->listen());
    connectPair();
}

TEST_F(LoopbackPair, ListenOnATakenPortFails) {
    auto second = netA_.createSocket();
    second->setLocalPort(port_);
    EXPECT_FALSE(second->listen());
    EXPECT_NE(second->state(), kStateListening);
    EXPECT_EQ(listener_->state(), kStateListening);
}

// While the node is busy the system completes connections on its own, up to the listener's
// backlog; a connect beyond it is dropped and tried again only after a second, by which time the
// peer's connection check (600 ms) has given up. 200 peers joining a busy node all get through,
// and the node hears each of them once it gets to it.
TEST_F(LoopbackPair, PeersJoiningWhileTheNodeIsBusyAllGetThrough) {
    constexpr int peers = 200;
    int requests = 0;
    listener_->onConnectionRequest = [&](RequestId) { ++requests; };
    std::vector<int> fds;
    for (int i = 0; i < peers; ++i) {
        const int fd = connectBare("127.0.0.2", port_);
        if (fd < 0) {
            ADD_FAILURE() << "connect " << i << " dropped";
            break;
        }
        fds.push_back(fd);
    }
    EXPECT_TRUE(spinUntil([&] { return requests >= static_cast<int>(fds.size()); }));
    EXPECT_EQ(requests, static_cast<int>(fds.size()));
    for (int fd : fds) ::close(fd);
}

TEST_F(LoopbackPair, RequestNotAcceptedIsRefused) {
    RequestId offered = 0;
    listener_->onConnectionRequest = [&](RequestId id) { offered = id; };

    ASSERT_TRUE(client_.socket->connect("127.0.0.2", port_));
    ASSERT_TRUE(spinUntil([&] { return offered != 0; }));
    // The kernel had completed the handshake, so the client sees the refusal as a close.
    ASSERT_TRUE(spinUntil([&] {
        const int state = client_.socket->state();
        return state != kStateConnecting && state != kStateConnected;
    }));
    // Too late: the request is gone once its handler has returned.
    EXPECT_FALSE(served_.socket->accept(offered));
    EXPECT_EQ(served_.socket->state(), kStateClosed);
}

TEST_F(LoopbackPair, AcceptedConnectionOutlivesItsListener) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "listener destroyed" : "listener closed");
        listener_->onConnectionRequest = [this, destroy](RequestId id) {
            ASSERT_TRUE(served_.socket->accept(id));
            if (destroy) {
                listener_.reset();
            } else {
                listener_->close();
            }
        };
        connectPair();
        spinFor(20);
        ASSERT_TRUE(client_.socket->sendData("still here"));
        ASSERT_TRUE(spinUntil([this] { return served_.received == "still here"; }));

        served_.received.clear();
        client_.socket->close();
        ASSERT_TRUE(spinUntil([this] { return served_.socket->state() == kStateClosed; }));
        listener_ = netA_.createSocket();
        listener_->setLocalPort(port_);
        ASSERT_TRUE(listener_->listen());
    }
}

TEST_F(LoopbackPair, HandlersMayCloseOrDestroyTheirOwnSocket) {
    const struct {
        const char* name;
        bool destroy;
    } cases[] = {{"close", false}, {"destroy", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!served_.socket) {
            served_.socket = netA_.createSocket();
            watch(served_);
        }
        client_.events.clear();
        connectPair();
        served_.socket->onDataArrival = [this, &c](std::string_view) {
            if (c.destroy) {
                served_.socket.reset();
            } else {
                served_.socket->close();
            }
        };
        ASSERT_TRUE(client_.socket->sendData("first"));
        ASSERT_TRUE(client_.socket->sendData("second"));
        ASSERT_TRUE(spinUntil([this] { return client_.events == "c"; }));
        spinFor(20);
    }
}

TEST_F(LoopbackPair, CloseInsideTheCloseHandlerAndReconnect) {
    connectPair();
    served_.socket->onClose = [this] {
        served_.events += 'c';
        served_.socket->close();
        served_.socket->close();  // closing a closed socket is harmless
    };
    client_.socket->close();
    ASSERT_TRUE(spinUntil([this] { return served_.events == "c"; }));
    connectPair();
}

TEST(QtSocket, RefusesWhatCannotStart) {
    QtNetwork network(QHostAddress("127.0.0.2"));
    auto socket = network.createSocket();
    socket->close();
    socket->close();
    EXPECT_EQ(socket->state(), kStateClosed);
    EXPECT_FALSE(socket->connect("", 2001));
    EXPECT_FALSE(socket->sendData("nobody listens"));
    EXPECT_FALSE(socket->accept(12345));
    EXPECT_EQ(socket->remoteHostIP(), "");
    EXPECT_EQ(socket->state(), kStateClosed);
}

TEST(QtSocket, LocalIPIsTheBoundAddressOrADottedMachineAddress) {
    EXPECT_EQ(QtNetwork(QHostAddress("127.0.0.5")).createSocket()->localIP(), "127.0.0.5");

    const std::string machine = QtNetwork().createSocket()->localIP();
    QHostAddress parsed;
    ASSERT_TRUE(parsed.setAddress(QString::fromStdString(machine))) << machine;
    EXPECT_EQ(parsed.protocol(), QAbstractSocket::IPv4Protocol) << machine;
}

// The program's own network takes every IPv4 address, and whatever form the user typed the
// address in, the node compares peers by their dotted IPv4 text.
TEST(QtSocket, DefaultNetworkListensOnEveryIPv4AddressAndReportsDottedPeers) {
    QtNetwork network;
    auto listener = network.createSocket();
    const int port = listenOnFreePort(*listener);
    ASSERT_NE(port, 0);
    auto served = network.createSocket();
    listener->onConnectionRequest = [&](RequestId id) { served->accept(id); };

    const struct {
        const char* host;
        const char* clientSees;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"}, {"127.0.0.9", "127.0.0.9"}, {"::ffff:127.0.0.1", "127.0.0.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        auto client = network.createSocket();
        ASSERT_TRUE(client->connect(c.host, port));
        EXPECT_EQ(client->remoteHostIP(), c.clientSees);
        ASSERT_TRUE(spinUntil([&] {
            return client->state() == kStateConnected && served->state() == kStateConnected;
        }));
        EXPECT_EQ(client->remoteHostIP(), c.clientSees);
        EXPECT_EQ(served->remoteHostIP(), "127.0.0.1");
        client->close();
        ASSERT_TRUE(spinUntil([&] { return served->state() != kStateConnected; }));
        served->close();
    }
}

}  // namespace
}  // namespace qb::platform::qt
