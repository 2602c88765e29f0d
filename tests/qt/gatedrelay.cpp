/*
 * Client bytes are collected in fromClient_ and sent on from there up to the gate, while server
 * bytes are recorded and passed straight back. Sending is tried again on each client read, when
 * the server connection comes up and when the gate opens.
 */
#include "gatedrelay.h"

namespace qb::qttest {

GatedRelay::GatedRelay(const QHostAddress& listenAt, const QHostAddress& target, int targetPort)
    : target_(target), targetPort_(targetPort) {
    server_.listen(listenAt, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { accept(); });
}

void GatedRelay::accept() {
    fromClientSocket_.reset(server_.nextPendingConnection());
    fromClientSocket_->setParent(nullptr);
    toServer_ = std::make_unique<QTcpSocket>();
    QTcpSocket* client = fromClientSocket_.get();
    QTcpSocket* server = toServer_.get();
    QObject::connect(client, &QIODevice::readyRead, [this, client] {
        fromClient_ += client->readAll().toStdString();
        passClientBytes();
    });
    QObject::connect(server, &QIODevice::readyRead, [this, client, server] {
        const QByteArray bytes = server->readAll();
        fromServer_ += bytes.toStdString();
        client->write(bytes);
    });
    // Client bytes that came before this connection was up have waited in fromClient_.
    QObject::connect(server, &QAbstractSocket::connected, [this] { passClientBytes(); });
    QObject::connect(client, &QAbstractSocket::disconnected,
                     [server] { server->disconnectFromHost(); });
    QObject::connect(server, &QAbstractSocket::disconnected,
                     [client] { client->disconnectFromHost(); });
    server->connectToHost(target_, static_cast<quint16>(targetPort_));
}

void GatedRelay::passClientBytes() {
    if (!relaying()) return;
    const std::size_t end = std::min(fromClient_.size(), gateAt_);
    // Also catches a gate set below passed_, where the unsigned difference would wrap. With 40
    // bytes in, 10 passed and the gate at 25, 15 go out and 15 stay.
    if (end <= passed_) return;
    toServer_->write(fromClient_.data() + passed_, static_cast<qint64>(end - passed_));
    passed_ = end;
}

// Needs an accepted client: toServer_ is null until then.
void GatedRelay::openGate() {
    gateAt_ = std::string::npos;
    passClientBytes();
    toServer_->flush();
}

}  // namespace qb::qttest
