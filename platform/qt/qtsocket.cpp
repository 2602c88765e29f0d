#include "platform/qt/qtsocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QNetworkInterface>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/qt/descriptorreserve.h"
#include "platform/qt/pendingconnections.h"
#include "platform/qt/sslsocket.h"
#include "platform/qt/tlsconfiguration.h"

namespace qb::platform::qt {

namespace {

// Connections the system completes on the listener's behalf while the node is busy elsewhere.
// A connect beyond the backlog is dropped, and the peer's system tries it again only after a
// second, when the peer's connection check (600 ms) has already given up. Qt's default of 50 is
// soon reached by many peers joining a node that is busy for a second; the system caps what is
// asked at its own limit (net.core.somaxconn).
constexpr int listenBacklogConnections = SOMAXCONN;

// Peers on the any-IPv4 listener are plain IPv4, but a connect typed as "::ffff:a.b.c.d"
// reports the mapped form; the node compares addresses as dotted text, so unmap it.
std::string dottedIPv4(const QHostAddress& address) {
    if (address.isNull()) return {};
    bool isIPv4 = false;
    quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (isIPv4) return QHostAddress(ipv4).toString().toStdString();
    return address.toString().toStdString();  // a true IPv6 peer has no dotted form
}

std::string firstMachineIPv4() {
    const auto wanted = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if ((flags & wanted) != wanted || flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback()) {
                return ip.toString().toStdString();
            }
        }
    }
    return "127.0.0.1";
}

// After an accept fails, the listener pauses (the waiting connection keeps it readable) and
// tries again this much later: soon enough that a peer connecting after the crowd has gone is
// greeted on time.
constexpr int acceptRetryMs = 100;

// Connections the listener takes in one turn of the event loop. Accepting for as long as the
// system has one waiting, a crowd that connects and closes faster than the node works would
// keep the loop in here: no close, no check, no other peer is heard meanwhile. The rest wait in
// the system's queue, which wakes the listener again at the next turn.
constexpr int acceptsPerTurnMax = 16;

// The most a socket keeps of the room of its last read.
constexpr qsizetype readRoomKeptBytes = 64 * 1024;

// Pauses or resumes the listener. Runs while descriptors may be out, where the undefined-
// behaviour sanitizer's type check of a call on an object (which opens a pipe to probe the
// memory) finds no descriptor and reports a sound object as a bad one.
#if defined(__has_attribute)
#if __has_attribute(no_sanitize)
__attribute__((no_sanitize("vptr")))
#endif
#endif
void setAccepting(QSocketNotifier& notifier, bool on) {
    notifier.setEnabled(on);
}

// What a connect that Qt reports failed met. Qt names no route to the host or to its network,
// and the system's own connect timeout (minutes after the connection check), a network error.
SocketFailure connectFailure(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return SocketFailure::Refused;
        case QAbstractSocket::HostNotFoundError:
            return SocketFailure::NameNotFound;
        case QAbstractSocket::SocketTimeoutError:
            return SocketFailure::TimedOut;
        case QAbstractSocket::NetworkError:
            return SocketFailure::NoRoute;
        default:
            return SocketFailure::Other;
    }
}

// What the system still holds of the peer's bytes when this side closes is read and dropped
// first, up to this much: a close with bytes unread resets the connection, and the peer would
// take this side's leaving for a broken connection.
constexpr std::size_t closeDrainBytesMax = 8 * 1024 * 1024;

void drainUnread(qintptr descriptor) {
    char chunk[16384];
    for (std::size_t drained = 0; drained < closeDrainBytesMax;) {
        const ssize_t n = ::recv(static_cast<int>(descriptor), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        drained += static_cast<std::size_t>(n);
    }
}

bool isTlsFailure(QAbstractSocket::SocketError error) {
    return error == QAbstractSocket::SslHandshakeFailedError ||
           error == QAbstractSocket::SslInternalError ||
           error == QAbstractSocket::SslInvalidUserDataError;
}

bool isWildcard(const QHostAddress& address) {
    return address == QHostAddress::AnyIPv4 || address == QHostAddress::Any ||
           address == QHostAddress::AnyIPv6 || address.isNull();
}

}  // namespace

QtSocket::QtSocket(QHostAddress bindAddress, std::shared_ptr<PendingConnections> pending)
    : bindAddress_(std::move(bindAddress)), pending_(std::move(pending)) {}

QtSocket::~QtSocket() {
    releaseSocket();
    releaseServer();
}

template <typename Event, typename... Args>
bool QtSocket::raise(const Event& event, Args&&... args) {
    if (!event) return true;
    // A copy, because the handler may reassign the member or destroy this socket with it.
    Event handler = event;
    std::weak_ptr<bool> alive = alive_;
    ++handlerDepth_;
    handler(std::forward<Args>(args)...);
    if (alive.expired()) return false;
    --handlerDepth_;
    return true;
}

int QtSocket::state() const {
    if (server_) return server_->isListening() ? kStateListening : kStateClosed;
    if (!socket_) return kStateClosed;
    switch (socket_->state()) {
        case QAbstractSocket::UnconnectedState:
            return failed_ ? kStateError : kStateClosed;
        case QAbstractSocket::HostLookupState:
        case QAbstractSocket::ConnectingState:
        case QAbstractSocket::BoundState:
            return kStateConnecting;
        case QAbstractSocket::ConnectedState:
            return kStateConnected;
        case QAbstractSocket::ClosingState:
            return kStateClosing;
        case QAbstractSocket::ListeningState:
            return kStateListening;
    }
    return kStateClosed;
}

std::string QtSocket::remoteHostIP() const {
    if (socket_) {
        std::string peer = dottedIPv4(socket_->peerAddress());
        if (!peer.empty()) return peer;
    }
    return remoteIP_;
}

std::string QtSocket::localIP() const {
    if (!isWildcard(bindAddress_)) return dottedIPv4(bindAddress_);
    return firstMachineIPv4();
}

Endpoints QtSocket::endpoints() const {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return {};
    return {dottedIPv4(socket_->localAddress()), socket_->localPort(),
            dottedIPv4(socket_->peerAddress()), socket_->peerPort()};
}

void QtSocket::setLocalPort(int port) { localPort_ = port; }

bool QtSocket::listen() {
    reset();
    if (localPort_ < 0 || localPort_ > 65535) return false;
    server_ = new QTcpServer;
    server_->setListenBacklogSize(listenBacklogConnections);
    if (!server_->listen(bindAddress_, static_cast<quint16>(localPort_))) {
        releaseServer();
        return false;
    }
    // The server only binds and listens; the connections are taken here. Its socket engine
    // keeps the first error it meets, the end of the first round of accepts ("try again"), and
    // reads every later failure as that one: out of descriptors it would neither pause nor say
    // so, and call accept again at once for as long as the crowd stayed.
    server_->pauseAccepting();
    acceptNotifier_ =
        new QSocketNotifier(server_->socketDescriptor(), QSocketNotifier::Read, server_);
    QObject::connect(acceptNotifier_, &QSocketNotifier::activated, &receiver_,
                     [this] { handleNewConnection(); });
    reserve_ = std::make_unique<DescriptorReserve>();
    return true;
}

std::string QtSocket::requestIP(RequestId id) const {
    const SslSocket* socket = pending_->peek(id);
    return socket ? dottedIPv4(socket->peerAddress()) : std::string();
}

bool QtSocket::accept(RequestId id) {
    reset();
    SslSocket* socket = pending_->take(id);
    if (!socket) return false;
    adopt(socket);
    connected_ = true;
    remoteIP_ = dottedIPv4(socket->peerAddress());
    closeWatch_.watch(*socket);
    sendAtOnce(*socket);
    return true;
}

bool QtSocket::connect(const std::string& host, int port) {
    reset();
    if (host.empty() || port <= 0 || port > 65535) return false;
    auto* socket = new SslSocket;
    adopt(socket);
    if (bindsSource() && !socket->bind(bindAddress_, static_cast<quint16>(localPort_))) {
        failed_ = true;
        return false;
    }
    const QString hostName = QString::fromStdString(host);
    QHostAddress literal;
    if (literal.setAddress(hostName)) remoteIP_ = dottedIPv4(literal);
    socket->connectToHost(hostName, static_cast<quint16>(port));
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        failed_ = true;
        return false;
    }
    return true;
}

bool QtSocket::sendData(std::string_view bytes) {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return false;
    const auto size = static_cast<qint64>(bytes.size());
    if (socket_->write(bytes.data(), size) != size) return false;
    if (bytesToWrite() > 0) rescue_.hold(socket_->socketDescriptor());
    return true;
}

std::size_t QtSocket::bytesToWrite() const {
    if (!socket_) return 0;
    const qint64 waiting = socket_->bytesToWrite() + socket_->encryptedBytesToWrite();
    return static_cast<std::size_t>(std::max<qint64>(waiting, 0));
}

void QtSocket::close() { reset(); }

void QtSocket::reset() {
    releaseSocket();
    releaseServer();
    connected_ = false;
    closeRaised_ = false;
    failed_ = false;
    failure_ = SocketFailure::None;
    closeWatch_.stop();
    remoteIP_.clear();
    unread_.clear();
    exactReads_ = false;
    tls_ = Tls::Off;
    tlsWrites_.clear();
}

void QtSocket::adopt(SslSocket* socket) {
    socket_ = socket;
    QObject::connect(socket, &QAbstractSocket::connected, &receiver_,
                     [this, socket] { handleConnected(socket); });
    QObject::connect(socket, &QIODevice::readyRead, &receiver_,
                     [this, socket] { handleReadyRead(socket); });
    QObject::connect(socket, &QIODevice::bytesWritten, &receiver_,
                     [this, socket](qint64 bytes) { handleBytesWritten(socket, bytes); });
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, &receiver_,
                     [this, socket] { handleBytesWritten(socket, 0); });
    QObject::connect(socket, &QSslSocket::encrypted, &receiver_,
                     [this, socket] { handleEncrypted(socket); });
    QObject::connect(
        socket, &QSslSocket::sslErrors, &receiver_,
        [this, socket](const QList<QSslError>& errors) { handleSslErrors(socket, errors); });
    QObject::connect(socket, &QAbstractSocket::disconnected, &receiver_,
                     [this, socket] { handleDisconnected(socket); });
    QObject::connect(
        socket, &QAbstractSocket::errorOccurred, &receiver_,
        [this, socket](QAbstractSocket::SocketError error) { handleError(socket, error); });
}

void QtSocket::releaseSocket() {
    if (!socket_) return;
    SslSocket* socket = std::exchange(socket_, nullptr);
    // Silence it first: a local close must not come back as the peer's close.
    QObject::disconnect(socket, nullptr, &receiver_, nullptr);
    rescue_.release();
    // What fits into the system's buffer still reaches the peer, ahead of the FIN.
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->flush();
        drainUnread(socket->socketDescriptor());
    }
    socket->abort();
    dispose(socket);
}

void QtSocket::releaseServer() {
    if (!server_) return;
    QTcpServer* server = std::exchange(server_, nullptr);
    if (QSocketNotifier* notifier = std::exchange(acceptNotifier_, nullptr)) {
        notifier->setEnabled(false);
        QObject::disconnect(notifier, nullptr, &receiver_, nullptr);
    }
    QObject::disconnect(server, nullptr, &receiver_, nullptr);
    server->close();
    dispose(server);
    reserve_.reset();
}

void QtSocket::dispose(QObject* object) {
    // Inside a handler the object may be the one emitting the signal we are in.
    if (handlerDepth_ > 0) {
        object->deleteLater();
    } else {
        delete object;
    }
}

bool QtSocket::bindsSource() const { return !isWildcard(bindAddress_) || localPort_ != 0; }

void QtSocket::handleNewConnection() {
    QTcpServer* server = server_;
    if (!server) return;
    const int listening = static_cast<int>(server->socketDescriptor());
    for (int taken = 0; taken < acceptsPerTurnMax && server_ == server; ++taken) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) handleAcceptError();
            return;
        }
        auto* incoming = new SslSocket;
        if (!incoming->setSocketDescriptor(fd)) {
            ::close(fd);
            delete incoming;
            continue;
        }
        const RequestId id = pending_->add(incoming);
        // The pending table is shared, so keep it even if the handler destroys this socket.
        std::shared_ptr<PendingConnections> pending = pending_;
        const bool alive = raise(onConnectionRequest, id);
        pending->refuse(id);
        if (!alive) return;
    }
}

void QtSocket::handleAcceptError() {
    QPointer<QTcpServer> server = server_;
    if (!server) return;
    // Out of descriptors the waiting connections cannot be taken, and would wait unanswered in
    // the system's queue: the reserve makes room to take each and close it.
    if (reserve_) reserve_->refuseWaiting(static_cast<int>(server->socketDescriptor()));
    setAccepting(*acceptNotifier_, false);
    QTimer::singleShot(acceptRetryMs, &receiver_, [this, server] {
        if (server && server == server_) setAccepting(*acceptNotifier_, true);
    });
    raise(onAcceptFailed);
}

void QtSocket::sendAtOnce(SslSocket& socket) {
    // Every write goes out at once rather than waiting for the peer's acknowledgement of the
    // last small one: an answer, a request or a chat line is a few bytes, and the system's
    // delayed acknowledgement would hold each up to 40 ms. The bytes are the same.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The system takes no more than unsentBytesMax beyond what is on its way to the peer; the
    // rest waits in the socket's own buffer and in the node, where a chat line can go ahead
    // of it. What is on its way still fills the link.
    const int unsent = static_cast<int>(unsentBytesMax);
    ::setsockopt(static_cast<int>(socket.socketDescriptor()), IPPROTO_TCP, TCP_NOTSENT_LOWAT,
                 &unsent, sizeof unsent);
}

void QtSocket::handleConnected(SslSocket* socket) {
    if (socket != socket_) return;
    sendAtOnce(*socket);
    connected_ = true;
    remoteIP_ = dottedIPv4(socket->peerAddress());
    closeWatch_.watch(*socket);
}

void QtSocket::handleReadyRead(SslSocket* socket) {
    if (socket != socket_ || tls_ == Tls::Starting) return;
    const qint64 available = socket->bytesAvailable();
    if (available > 0) deliver(socket, available);
}

void QtSocket::deliver(SslSocket* socket, qint64 available) {
    if (exactReads_ && tls_ == Tls::Off) {
        // The owner may start encryption after any byte: the bytes after it stay in Qt's socket
        // for the TLS session.
        for (; available > 0 && socket == socket_ && exactReads_ && tls_ == Tls::Off; --available) {
            char byte = 0;
            if (socket->read(&byte, 1) != 1) return;
            if (!raise(onDataArrival, std::string_view(&byte, 1))) return;
        }
        // Exact reads ended without encryption: what is left would wait for the next bytes.
        if (available > 0 && socket == socket_ && !exactReads_ && tls_ == Tls::Off)
            deliver(socket, socket->bytesAvailable());
        return;
    }
    // The room of the last read is used again: a download reads a chunk at a time. Taken out
    // while the handler runs, which may read again or destroy this socket.
    QByteArray bytes = std::exchange(readRoom_, QByteArray());
    bytes.resize(static_cast<qsizetype>(available));
    const qint64 n = socket->read(bytes.data(), available);
    if (n <= 0) return;
    if (!raise(onDataArrival, std::string_view(bytes.constData(), static_cast<size_t>(n)))) return;
    // A burst's room is not held on to.
    if (bytes.capacity() <= readRoomKeptBytes) readRoom_ = std::move(bytes);
}

void QtSocket::handleBytesWritten(SslSocket* socket, qint64 bytes) {
    if (socket != socket_) return;
    if (bytesToWrite() == 0) rescue_.release();
    std::size_t gone = static_cast<std::size_t>(std::max<qint64>(bytes, 0));
    if (tls_ != Tls::Off) {
        tlsWrites_.took(gone);
        gone = tlsWrites_.release(static_cast<std::size_t>(socket->encryptedBytesToWrite()));
    }
    if (gone > 0) raise(onBytesWritten, gone);
}

void QtSocket::setExactReads(bool on) {
    exactReads_ = on;
    if (socket_ && tls_ == Tls::Off) socket_->setExactReads(on);
}

bool QtSocket::startEncryption(TlsRole role, const TlsCredentials& own) {
    if (!socket_ || tls_ != Tls::Off || socket_->state() != QAbstractSocket::ConnectedState ||
        !QSslSocket::supportsSsl()) {
        return false;
    }
    const auto configuration = tlsConfiguration(own);
    if (!configuration) return false;
    socket_->setSslConfiguration(*configuration);
    socket_->setExactReads(false);
    // Plain bytes still waiting in Qt leave among the session's, and are told as they do.
    tlsWrites_.took(static_cast<std::size_t>(std::max<qint64>(socket_->bytesToWrite(), 0)));
    tls_ = Tls::Starting;
    // What is still queued unencrypted goes out first, ahead of the handshake, as written.
    if (role == TlsRole::Client) {
        socket_->startClientEncryption();
    } else {
        socket_->startServerEncryption();
    }
    return true;
}

void QtSocket::handleEncrypted(SslSocket* socket) {
    if (socket != socket_) return;
    tls_ = Tls::On;
    const QByteArray certificate = socket->peerCertificate().toDer();
    if (!raise(onEncrypted, certificate.toStdString()) || socket != socket_) return;
    // Bytes that came with the end of the handshake.
    if (const qint64 available = socket->bytesAvailable(); available > 0)
        deliver(socket, available);
}

void QtSocket::handleSslErrors(SslSocket* socket, const QList<QSslError>& errors) {
    if (socket != socket_) return;
    // Every complaint is about who signed the peer's certificate, for what name and when:
    // none of that names a node. Its key does, and the owner checks that against its pins.
    socket->ignoreSslErrors(errors);
}

void QtSocket::handleDisconnected(SslSocket* socket) {
    if (socket != socket_ || !connected_ || closeRaised_) return;
    closeRaised_ = true;
    if (failure_ == SocketFailure::None) failure_ = closeWatch_.verdict();
    // The peer's last bytes come before its close. After a failed write Qt has closed the
    // device by now, and what it held was taken when the error came. Qt's TLS socket reports
    // the close ahead of the error, with what the system still held unread behind it.
    std::string rest = std::exchange(unread_, {});
    rest += readRest(*socket);
    rest += rescuedInput();
    if (!rest.empty() && (!raise(onDataArrival, std::string_view(rest)) || socket != socket_)) {
        return;
    }
    raise(onClose);
}

std::string QtSocket::readRest(SslSocket& socket) {
    // Asked only for what it holds: the TLS socket stays open over a connection Qt closed,
    // and reading it then reads the closed one.
    if (!socket.isOpen() || socket.bytesAvailable() <= 0) return {};
    return socket.readAll().toStdString();
}

std::string QtSocket::rescuedInput() {
    // What the system holds of a TLS session is not the peer's bytes until decrypted, and
    // a session cut short cannot be.
    if (tls_ == Tls::Off) return rescue_.takeUnread();
    rescue_.release();
    return {};
}

void QtSocket::handleError(SslSocket* socket, QAbstractSocket::SocketError error) {
    if (socket != socket_) return;
    if (!connected_) {
        failed_ = true;
        failure_ = connectFailure(error);
        return;
    }
    // A connected socket also reports the peer's close as an error; that is a close, and the
    // disconnected signal follows. When a write failed because the peer had gone, Qt has just
    // closed the descriptor with the peer's last bytes unread, and throws its own buffer away
    // and closes the device next: take what Qt has read and what the system still holds now.
    if (isTlsFailure(error) && tls_ != Tls::Off) {
        if (!raise(onEncryptionFailed, socket->errorString().toStdString())) return;
        // The session cannot go on, so neither can the connection; ended once Qt is out of
        // the signal, unless Qt ended it first.
        QTimer::singleShot(0, &receiver_, [this, socket] {
            if (socket != socket_ || closeRaised_) return;
            closeRaised_ = true;
            failure_ = SocketFailure::Other;
            socket->abort();
            raise(onClose);
        });
        return;
    }
    if (socket->socketDescriptor() != -1) return;
    // The connection is over. Qt reads a reset as the peer's close; the watch tells them apart.
    failure_ = error == QAbstractSocket::RemoteHostClosedError ? closeWatch_.verdict()
                                                               : SocketFailure::Reset;
    unread_ += readRest(*socket);
    unread_ += rescuedInput();
}

}  // namespace qb::platform::qt
