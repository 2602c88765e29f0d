#include "sim/platform/simsocket.h"

#include <algorithm>
#include <utility>

#include "sim/platform/simnetwork.h"
#include "sim/platform/simtls.h"

namespace qb::sim {

using platform::kStateClosed;
using platform::kStateConnected;
using platform::kStateListening;

SimSocket::SimSocket(SimNetwork& network, std::string hostIP)
    : network_(network), hostIP_(std::move(hostIP)), id_(network.enroll(this)) {}

SimSocket::~SimSocket() {
    close();
    network_.withdraw(id_);
}

platform::Endpoints SimSocket::endpoints() const {
    if (state_ != kStateConnected || !peer_) return {};
    // This end's address is the one the other end sees it by (127.0.0.1 on a loopback link).
    return {peer_->remoteIP_, port_, remoteIP_, peer_->port_};
}

bool SimSocket::listen() {
    close();
    if (localPort_ < 0 || localPort_ > 65535) return false;
    const int port = localPort_ == 0 ? network_.ephemeralPort() : localPort_;
    if (network_.listenerAt(hostIP_, port)) return false;
    renew(kStateListening);
    port_ = port;
    return true;
}

std::string SimSocket::requestIP(platform::RequestId id) const {
    return network_.requestIP(hostIP_, id);
}

bool SimSocket::accept(platform::RequestId id) {
    close();
    return network_.accept(*this, id);
}

bool SimSocket::connect(const std::string& host, int port) {
    close();
    return network_.startConnect(*this, host, port);
}

bool SimSocket::sendData(std::string_view bytes) {
    if (state_ != kStateConnected) return false;
    if (tls_ == Tls::Off) {
        transmit(bytes, true);
    } else if (role_ == platform::TlsRole::Server && tls_ == Tls::Starting) {
        heldOut_.append(bytes);  // a server speaks after its client's hello
    } else {
        transmit(scramble(bytes), true);
    }
    return true;
}

void SimSocket::transmit(std::string_view bytes, bool told) {
    network_.countWrite(hostIP_, bytes.size());
    // Without a peer the link is already going down; like TCP, the bytes are simply lost.
    if (!peer_ || bytes.empty()) return;
    if (!network_.reads(peerHost_)) {
        if (told) unread_ += bytes.size();
        return;
    }
    const Faults& faults = network_.faults(hostIP_, peerHost_);
    // Only the owner's own bytes are told as written (a session's handshake is not).
    if (faults.sendBufferBytes > 0 && told) {
        unbuffered_ += bytes.size();
        takeIntoBuffer(faults);
    }
    SimSocket& peer = *peer_;
    std::int64_t firstDueMs = peer.nextDueMs(faults);
    if (faults.bytesPerMs > 0) {
        const auto now = static_cast<double>(network_.scheduler().nowMs());
        sendingUntilMs_ =
            std::max(sendingUntilMs_, now) + static_cast<double>(bytes.size()) / faults.bytesPerMs;
        firstDueMs = std::max(
            firstDueMs, static_cast<std::int64_t>(sendingUntilMs_) + std::max(faults.latencyMs, 0));
    }
    std::int64_t lastDueMs = firstDueMs + std::max(faults.pieceSpreadMs, 0);
    std::int64_t dueMs = firstDueMs;
    auto pieces = cutUp(bytes, faults);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The pieces of one write stay close together, far inside the pause that tells
        // one message from the next, unless the link stalls between two of them.
        const std::size_t size = pieces[i].size();
        peer.enqueue(dueMs, std::move(pieces[i]), false, platform::SocketFailure::None,
                     told ? size : 0);
        SimRandom& random = network_.random();
        if (i + 1 < pieces.size() && faults.stallProbability > 0 &&
            bytes.size() > faults.segmentBytes && random.chance(faults.stallProbability)) {
            dueMs += random.between(faults.stallMinMs, faults.stallMaxMs);
            lastDueMs = dueMs + std::max(faults.pieceSpreadMs, 0);
        } else if (random.chance(0.5)) {
            dueMs = std::min(dueMs + 1, lastDueMs);
        }
    }
}

void SimSocket::close() {
    if (state_ == kStateConnected && peer_) {
        SimSocket& peer = *peer_;
        peer.peer_ = nullptr;
        // Queued behind the data already sent, so the peer reads everything before the close.
        peer.enqueue(peer.nextDueMs(network_.faults(hostIP_, peerHost_)), {}, true);
    }
    renew(kStateClosed);
    remoteIP_.clear();
}

void SimSocket::renew(int state) {
    state_ = state;
    exactReads_ = false;
    tls_ = Tls::Off;
    sessionIn_.clear();
    heldOut_.clear();
    connection_ = state == kStateClosed ? 0 : network_.newConnection();
    peer_ = nullptr;
    peerHost_.clear();
    inbox_.clear();
    lastDueMs_ = 0;
    unread_ = 0;
    unbuffered_ = buffered_ = 0;
    sendingUntilMs_ = 0.0;
    failure_ = platform::SocketFailure::None;
}

void SimSocket::link(SimSocket* peer, std::string peerHost, std::string remoteIP, int port) {
    renew(kStateConnected);
    peer_ = peer;
    peerHost_ = std::move(peerHost);
    remoteIP_ = std::move(remoteIP);
    port_ = port;
}

void SimSocket::sever() {
    peer_ = nullptr;
    inbox_.clear();
    lastDueMs_ = 0;
}

std::vector<std::string> SimSocket::cutUp(std::string_view bytes, const Faults& faults) {
    SimRandom& random = network_.random();
    std::vector<std::string> pieces;
    if (bytes.size() < 2 || !random.chance(faults.cutProbability)) {
        pieces.emplace_back(bytes);
        return pieces;
    }
    for (std::size_t at = 0; at < bytes.size();) {
        const auto left = static_cast<std::uint32_t>(bytes.size() - at);
        // Single bytes more often than an even split would give: they break the most.
        const std::size_t length = random.chance(0.25) ? 1 : 1 + random.below(left);
        pieces.emplace_back(bytes.substr(at, length));
        at += length;
    }
    return pieces;
}

std::int64_t SimSocket::nextDueMs(const Faults& faults) {
    return std::max(lastDueMs_, network_.scheduler().nowMs() + network_.transitMs(faults));
}

void SimSocket::enqueue(std::int64_t dueMs, std::string bytes, bool isClose,
                        platform::SocketFailure why, std::size_t told) {
    dueMs = std::max(dueMs, lastDueMs_);
    lastDueMs_ = dueMs;
    const std::uint64_t serial = nextSerial_++;
    inbox_.push_back(Piece{serial, dueMs, std::move(bytes), isClose, why, told});
    SimNetwork* network = &network_;
    network_.later(dueMs, [network, id = id_, connection = connection_, serial] {
        if (SimSocket* socket = network->find(id)) socket->deliver(connection, serial);
    });
}

void SimSocket::deliver(std::uint64_t connection, std::uint64_t serial) {
    // A piece already handed out with an earlier one, or one of a connection now gone.
    if (connection != connection_ || inbox_.empty() || inbox_.front().serial != serial) return;
    Piece piece = std::move(inbox_.front());
    inbox_.pop_front();
    if (piece.isClose) {
        peerClosed(piece.why);
        return;
    }
    const Faults& faults = network_.faults(hostIP_, peerHost_);
    const std::int64_t windowEndMs = network_.scheduler().nowMs() + faults.joinWindowMs;
    while (!inbox_.empty() && !inbox_.front().isClose && inbox_.front().dueMs <= windowEndMs &&
           network_.random().chance(faults.joinProbability)) {
        piece.bytes += inbox_.front().bytes;
        piece.told += inbox_.front().told;
        inbox_.pop_front();
    }
    // The writer learns that the peer took them, before the peer's handler may destroy this
    // socket. Copies: a handler may reassign itself or destroy its socket.
    const Watch here = watch();
    if (peer_ && piece.told > 0 && faults.sendBufferBytes > 0) {
        peer_->peerRead(piece.told);
    } else if (peer_ && piece.told > 0) {
        if (auto written = peer_->onBytesWritten) written(piece.told);
    }
    if (!here.holds()) return;
    handUp(piece.bytes);
}

bool SimSocket::Watch::holds() const {
    const SimSocket* now = network->find(id);
    return now == self && connection != 0 && now->connection_ == connection;
}

bool SimSocket::handUp(std::string_view bytes) {
    const Watch here = watch();
    while (!bytes.empty()) {
        if (tls_ != Tls::Off) return readSession(bytes);
        // Exact reads: a byte at a time, so the owner can start the session after any of them.
        const std::size_t n = exactReads_ ? 1 : bytes.size();
        auto handler = onDataArrival;
        if (handler) handler(bytes.substr(0, n));
        if (!here.holds()) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

bool SimSocket::startEncryption(platform::TlsRole role, const platform::TlsCredentials& own) {
    if (state_ != kStateConnected || tls_ != Tls::Off || !network_.tlsAvailable(hostIP_))
        return false;
    const std::string certificate = certificateDer(own.certificatePem);
    if (certificate.empty()) return false;
    tls_ = Tls::Starting;
    role_ = role;
    exactReads_ = false;
    ownCertificate_ = certificate;
    if (role == platform::TlsRole::Client) sendHello();
    return true;
}

void SimSocket::sendHello() { transmit(helloOf(role_, ownCertificate_), false); }

bool SimSocket::readSession(std::string_view bytes) {
    const Watch here = watch();
    if (tls_ == Tls::Starting) {
        sessionIn_.append(bytes);
        const auto hello = parseHello(sessionIn_);
        if (hello.incomplete) return true;
        if (!hello.ok || hello.role == role_) {
            failSession("the peer did not answer with a TLS 1.3 session");
            return false;
        }
        std::string rest = sessionIn_.substr(hello.length);
        sessionIn_.clear();
        tls_ = Tls::On;
        if (role_ == platform::TlsRole::Server) {
            sendHello();
            if (!heldOut_.empty()) transmit(scramble(std::exchange(heldOut_, {})), true);
        }
        if (auto h = onEncrypted) h(hello.certificate);
        if (!here.holds() || rest.empty()) return here.holds();
        return readSession(rest);
    }
    auto handler = onDataArrival;
    if (handler) handler(scramble(bytes));
    return here.holds();
}

void SimSocket::failSession(const std::string& reason) {
    const Watch here = watch();
    const std::uint64_t connection = connection_;
    if (auto h = onEncryptionFailed) h(reason);
    if (!here.holds()) return;
    // As with the real sessions: the connection ends, and the owner hears of it after.
    SimNetwork* network = &network_;
    network_.later(network_.scheduler().nowMs(), [network, id = id_, connection] {
        SimSocket* socket = network->find(id);
        if (!socket || socket->connection_ != connection) return;
        socket->close();
        socket->failure_ = platform::SocketFailure::Other;
        if (auto h = socket->onClose) h();
    });
}

void SimSocket::peerRead(std::size_t bytes) {
    // Bytes the peer read before the buffer took them were taken on their way.
    const std::size_t fromBuffer = std::min(bytes, buffered_);
    buffered_ -= fromBuffer;
    const std::size_t direct = std::min(bytes - fromBuffer, unbuffered_);
    unbuffered_ -= direct;
    if (direct > 0) {
        if (auto written = onBytesWritten) written(direct);
    }
    if (peer_) takeIntoBuffer(network_.faults(hostIP_, peerHost_));
}

void SimSocket::takeIntoBuffer(const Faults& faults) {
    const std::size_t room =
        faults.sendBufferBytes > buffered_ ? faults.sendBufferBytes - buffered_ : 0;
    const std::size_t taken = std::min(room, unbuffered_);
    if (taken == 0) return;
    unbuffered_ -= taken;
    buffered_ += taken;
    // Told from the event loop, as a real socket tells it, never inside the write.
    SimNetwork* network = &network_;
    network_.later(network_.scheduler().nowMs(),
                   [network, id = id_, connection = connection_, taken] {
                       SimSocket* socket = network->find(id);
                       if (!socket || socket->connection_ != connection) return;
                       if (auto written = socket->onBytesWritten) written(taken);
                   });
}

void SimSocket::peerClosed(platform::SocketFailure why) {
    // The peer's address stays readable after its close, as on the real sockets.
    std::string remoteIP = std::move(remoteIP_);
    renew(kStateClosed);
    remoteIP_ = std::move(remoteIP);
    failure_ = why;
    auto handler = onClose;
    if (handler) handler();
}

}  // namespace qb::sim
