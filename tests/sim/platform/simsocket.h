#pragma once
// One socket of a simulated host. It keeps its own end of a connection: its state and the
// bytes on their way to it, each piece due at a virtual time. The network routes connects.
// Its TLS is a stand-in with the real session's shape: the client speaks first, each side
// hands over its certificate, and the session's bytes are scrambled, so that a byte of it read
// as plain, or a plain byte read into it, breaks the connection as it would with real TLS.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"
#include "sim/platform/faults.h"

namespace qb::sim {

class SimNetwork;

class SimSocket final : public platform::Socket {
public:
    SimSocket(SimNetwork& network, std::string hostIP);
    SimSocket(const SimSocket&) = delete;
    SimSocket& operator=(const SimSocket&) = delete;
    // Like a close: a connected peer learns of it.
    ~SimSocket() override;

    int state() const override { return state_; }
    std::string remoteHostIP() const override { return remoteIP_; }
    std::string localIP() const override { return hostIP_; }
    platform::Endpoints endpoints() const override;
    void setLocalPort(int port) override { localPort_ = port; }
    bool listen() override;
    bool accept(platform::RequestId id) override;
    std::string requestIP(platform::RequestId id) const override;
    bool connect(const std::string& host, int port) override;
    bool sendData(std::string_view bytes) override;
    std::size_t bytesToWrite() const override { return unread_ + unbuffered_; }
    void close() override;
    platform::SocketFailure lastFailure() const override { return failure_; }
    void setExactReads(bool on) override { exactReads_ = on; }
    bool startEncryption(platform::TlsRole role, const platform::TlsCredentials& own) override;
    bool encrypted() const override { return tls_ == Tls::On; }

private:
    friend class SimNetwork;

    struct Piece {
        std::uint64_t serial;
        std::int64_t dueMs;
        std::string bytes;
        bool isClose;
        platform::SocketFailure why;  // of a close: None when the peer closed
        std::size_t told;             // bytes of the owner's among them (not of the handshake)
    };
    enum class Tls { Off, Starting, On };

    // Starts a new attempt or connection: whatever was on its way to the old one is void.
    void renew(int state);
    void link(SimSocket* peer, std::string peerHost, std::string remoteIP, int localPort);
    // The link is gone without a word to the peer (cut): nothing more arrives or leaves.
    void sever();
    std::vector<std::string> cutUp(std::string_view bytes, const Faults& faults);
    void enqueue(std::int64_t dueMs, std::string bytes, bool isClose,
                 platform::SocketFailure why = platform::SocketFailure::None, std::size_t told = 0);
    // Puts bytes on the link to the peer; told: whether the owner's (told written on arrival).
    void transmit(std::string_view bytes, bool told);
    // The stand-in's handshake message: its role and its certificate.
    void sendHello();
    // Hands a piece up: at once, a byte at a time while exact reads are on, or into the
    // session once it has started. False when a handler destroyed or renewed this socket.
    bool handUp(std::string_view bytes);
    bool readSession(std::string_view bytes);
    void failSession(const std::string& reason);
    // Tells, after a handler ran, whether this socket is still there on the same connection:
    // a handler may destroy it, so the watch reads nothing of it until it knows.
    struct Watch {
        SimNetwork* network;
        std::uint64_t id;
        const SimSocket* self;
        std::uint64_t connection;
        bool holds() const;
    };
    Watch watch() { return {&network_, id_, this, connection_}; }
    std::int64_t nextDueMs(const Faults& faults);
    void deliver(std::uint64_t connection, std::uint64_t serial);
    void peerClosed(platform::SocketFailure why);
    // With a send buffer: the peer has read bytes of this socket's, which makes room in it.
    void peerRead(std::size_t bytes);
    // Reports as written what the send buffer has room for.
    void takeIntoBuffer(const Faults& faults);

    SimNetwork& network_;
    const std::string hostIP_;
    const std::uint64_t id_;
    int state_ = platform::kStateClosed;
    int localPort_ = 0;  // as set by the owner; 0 lets the network pick
    int port_ = 0;       // the port taken: the listener's, or this end of a connection
    std::string remoteIP_;
    std::string peerHost_;          // host of the other end, for the link's faults
    SimSocket* peer_ = nullptr;     // cleared from both sides when either end lets go
    std::uint64_t connection_ = 0;  // names the present attempt or connection; 0 when none
    std::deque<Piece> inbox_;       // in order of arrival, due times never decreasing
    std::uint64_t nextSerial_ = 0;
    std::int64_t lastDueMs_ = 0;
    std::size_t unread_ = 0;  // written to a peer that reads nothing
    bool exactReads_ = false;
    Tls tls_ = Tls::Off;
    platform::TlsRole role_ = platform::TlsRole::Client;
    std::string ownCertificate_;  // DER
    std::string sessionIn_;       // the peer's hello while it has not all come
    std::string heldOut_;         // a server's bytes before its peer's hello
    // With a send buffer: bytes given that it has not taken yet, and those it has taken that
    // the peer has not read.
    std::size_t unbuffered_ = 0;
    std::size_t buffered_ = 0;
    double sendingUntilMs_ = 0.0;  // when the link has put the last write on the wire
    platform::SocketFailure failure_ = platform::SocketFailure::None;
};

}  // namespace qb::sim
