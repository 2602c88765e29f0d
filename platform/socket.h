#pragma once
// One TCP socket of the node's slot array, as the logic sees it.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qb::platform {

// Socket states as the node reads them. The logic tests only Closed and Connected;
// every other value counts as "in use, not connected".
enum SocketStateValue : int {
    kStateClosed = 0,
    kStateListening = 2,
    kStateConnecting = 6,
    kStateConnected = 7,
    kStateClosing = 8,
    kStateError = 9,
};

using RequestId = long;

// Why a connect failed, or why a connection ended when the peer did not close it.
enum class SocketFailure {
    None,          // nothing failed; a connection the peer closed properly ends with None
    Refused,       // the address answered, but nothing listens on the port there
    NoRoute,       // the network cannot reach the address
    TimedOut,      // the address never answered
    NameNotFound,  // the name did not resolve to an address
    Reset,         // the connection broke: reset, or lost with the network
    Other,
};

// The two ends of a connection as the system names them: addresses as dotted IPv4 text, ports
// as numbers. Empty and 0 where there is no connection, or the socket cannot tell.
struct Endpoints {
    std::string localAddress;
    int localPort = 0;
    std::string remoteAddress;
    int remotePort = 0;

    bool operator==(const Endpoints&) const = default;
};

// What this side presents in a TLS session: its certificate and private key, PEM.
struct TlsCredentials {
    std::string certificatePem;
    std::string privateKeyPem;
};

// In a TLS session on a connection, the side that opened the connection is the client.
enum class TlsRole { Client, Server };

class Socket {
public:
    virtual ~Socket() = default;

    virtual int state() const = 0;
    // Dotted IPv4 of the peer ("" when there is none).
    virtual std::string remoteHostIP() const = 0;
    // Dotted IPv4 of this machine as the socket reports it.
    virtual std::string localIP() const = 0;
    // Both ends of the present connection. A socket that cannot tell answers the empty
    // default, which no other socket's ends match.
    virtual Endpoints endpoints() const { return {}; }
    virtual void setLocalPort(int port) = 0;
    // Listen on LocalPort; false when the port cannot be taken.
    virtual bool listen() = 0;
    // Take over the incoming connection named by a ConnectionRequest of the listener.
    virtual bool accept(RequestId id) = 0;
    // On a listener: the dotted IPv4 of the peer behind a ConnectionRequest not yet taken, so
    // that it can be refused before any work is done for it ("" when unknown).
    virtual std::string requestIP(RequestId id) const = 0;
    // Start connecting; false when the attempt cannot even start (bad address).
    virtual bool connect(const std::string& host, int port) = 0;
    // Queue bytes for sending; false when the socket is not connected.
    virtual bool sendData(std::string_view bytes) = 0;
    // Bytes sendData has taken that have not yet gone to the peer: they wait for it to read.
    virtual std::size_t bytesToWrite() const { return 0; }
    // Closing a closed socket is harmless. A local close raises no onClose.
    virtual void close() = 0;
    // Why the last connect failed, or why the connection ended if not by the peer's close.
    // Back to None at the next listen, connect, accept or close.
    virtual SocketFailure lastFailure() const { return SocketFailure::None; }

    // While on, bytes are handed up one at a time, so that the owner can start encryption at
    // the very byte where the plain bytes end: what was handed up cannot be given back to TLS.
    virtual void setExactReads(bool on) { (void)on; }
    // Starts a TLS 1.3 session on the connection (nothing older, no renegotiation). The bytes
    // from the peer not yet handed up go to TLS, as does everything sent from now on, also
    // before the handshake ends. May be called from onDataArrival, which then hands up no more
    // plain bytes. The peer's certificate is taken as it comes, whoever signed it: who the
    // peer is, the owner decides from it (onEncrypted). False when no session can start (no
    // TLS here, unusable credentials, no connection); the connection is then as it was.
    virtual bool startEncryption(TlsRole role, const TlsCredentials& own) {
        (void)role, (void)own;
        return false;
    }
    // True once the handshake has ended and the session carries the bytes.
    virtual bool encrypted() const { return false; }

    // Events, set by the owner. onConnectionRequest is raised on a listener only; a request
    // not accepted by the time the handler returns is refused and closed.
    std::function<void(RequestId)> onConnectionRequest;
    std::function<void(std::string_view bytes)> onDataArrival;
    // The peer closed the connection, or it broke (lastFailure tells which).
    std::function<void()> onClose;
    // Bytes that sendData took have been written on towards the peer: how many. Every byte
    // taken is told once, in order; bytes that never leave (the peer reads nothing, the
    // connection is gone) are never told.
    std::function<void(std::size_t bytes)> onBytesWritten;
    // The handshake ended: the session is TLS 1.3, and this is the peer's certificate (DER).
    std::function<void(const std::string& peerCertificateDer)> onEncrypted;
    // The handshake failed, or the session broke: what happened. The connection is then
    // closed, and onClose follows.
    std::function<void(const std::string& reason)> onEncryptionFailed;
    // On a listener: a connection could not be taken (descriptors or memory ran out) and was
    // refused. The listener goes on accepting by itself as soon as it can.
    std::function<void()> onAcceptFailed;
};

class Network {
public:
    virtual ~Network() = default;
    virtual std::unique_ptr<Socket> createSocket() = 0;
    // Whether its sockets can start TLS 1.3 sessions here (a TLS backend loaded at run time).
    virtual bool tlsAvailable() const { return false; }
};

}  // namespace qb::platform
