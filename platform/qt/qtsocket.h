#pragma once
// One slot socket over QSslSocket (plain TCP until encryption starts), or a listener over
// QTcpServer.

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <memory>
#include <string>

#include "platform/qt/closewatch.h"
#include "platform/qt/inputrescue.h"
#include "platform/qt/tlswrites.h"
#include "platform/socket.h"

class QSocketNotifier;
class QTcpServer;
class QSslError;

namespace qb::platform::qt {

class PendingConnections;
class SslSocket;
class DescriptorReserve;

class QtSocket : public Socket {
public:
    // bindAddress: the address the listener takes and outgoing connections leave from;
    // AnyIPv4 (the program's choice) means every IPv4 address and a system-chosen source.
    QtSocket(QHostAddress bindAddress, std::shared_ptr<PendingConnections> pending);
    QtSocket(const QtSocket&) = delete;
    QtSocket& operator=(const QtSocket&) = delete;
    ~QtSocket() override;

    int state() const override;
    std::string remoteHostIP() const override;
    std::string localIP() const override;
    Endpoints endpoints() const override;
    void setLocalPort(int port) override;
    bool listen() override;
    bool accept(RequestId id) override;
    std::string requestIP(RequestId id) const override;
    bool connect(const std::string& host, int port) override;
    bool sendData(std::string_view bytes) override;
    std::size_t bytesToWrite() const override;
    void close() override;
    SocketFailure lastFailure() const override { return failure_; }
    void setExactReads(bool on) override;
    bool startEncryption(TlsRole role, const TlsCredentials& own) override;
    bool encrypted() const override { return tls_ == Tls::On; }

private:
    void reset();
    void adopt(SslSocket* socket);
    void releaseSocket();
    void releaseServer();
    void dispose(QObject* object);
    bool bindsSource() const;

    void handleNewConnection();
    void handleAcceptError();
    void handleConnected(SslSocket* socket);
    void handleReadyRead(SslSocket* socket);
    void handleBytesWritten(SslSocket* socket, qint64 bytes);
    // Sets the connection's writes to go out at once, and the system to hold little unsent.
    static void sendAtOnce(SslSocket& socket);
    // Bytes the system's buffer holds for a connection beyond those on their way to the peer.
    static constexpr std::size_t unsentBytesMax = 128 * 1024;
    void handleDisconnected(SslSocket* socket);
    // What Qt still holds of the peer's bytes.
    static std::string readRest(SslSocket& socket);
    // What the system still held of the peer's bytes when Qt let go of the connection.
    std::string rescuedInput();
    void handleEncrypted(SslSocket* socket);
    void handleSslErrors(SslSocket* socket, const QList<QSslError>& errors);
    // Hands up what the socket holds for the owner: all of it, or one byte at a time while
    // exact reads are on, stopping where encryption starts.
    void deliver(SslSocket* socket, qint64 available);
    void handleError(SslSocket* socket, QAbstractSocket::SocketError error);

    // Runs an event handler of the owner; false when the handler destroyed this socket.
    template <typename Event, typename... Args>
    bool raise(const Event& event, Args&&... args);

    QHostAddress bindAddress_;
    std::shared_ptr<PendingConnections> pending_;
    // Receiver of every Qt connection made here: disconnecting a QSslSocket from it
    // silences that socket for good, and destroying it silences them all.
    QObject receiver_;
    SslSocket* socket_ = nullptr;
    QTcpServer* server_ = nullptr;
    std::unique_ptr<DescriptorReserve> reserve_;  // held while listening
    QSocketNotifier* acceptNotifier_ = nullptr;   // the server's child: a connection waits
    int localPort_ = 0;
    bool connected_ = false;    // the current connection was established at some point
    bool closeRaised_ = false;  // onClose already went out for it
    bool failed_ = false;       // the connect attempt ended in an error
    SocketFailure failure_ = SocketFailure::None;
    CloseWatch closeWatch_;  // while connected
    std::string remoteIP_;   // last known peer, kept once Qt forgets it
    InputRescue rescue_;     // held while output waits, for the peer's last bytes
    std::string unread_;     // the peer's last bytes, taken when Qt dropped the connection
    int handlerDepth_ = 0;   // > 0 while an owner's handler runs inside a Qt signal
    QByteArray readRoom_;    // kept from read to read
    bool exactReads_ = false;
    enum class Tls { Off, Starting, On };
    Tls tls_ = Tls::Off;
    TlsWrites tlsWrites_;  // while encrypted: written bytes told once they are on the wire
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qb::platform::qt
