#include "lanemiddle.h"

#include "core/lane.h"

namespace qb::e2e {

LaneMiddle::LaneMiddle(const std::string& address, int port, const std::string& target,
                       int targetPort)
    : net_(QHostAddress(QString::fromStdString(address))),
      target_(target),
      targetPort_(targetPort),
      listener_(net_.createSocket()) {
    listener_->setLocalPort(port);
    listening_ = listener_->listen();
    listener_->onConnectionRequest = [this](platform::RequestId id) { accept(id); };
    QObject::connect(&flusher_, &QTimer::timeout, [this] { flush(); });
    flusher_.start(5);
}

void LaneMiddle::accept(platform::RequestId id) {
    cut();
    fromClient_.clear();
    fromServer_.clear();
    clientPlain_.clear();
    clientSession_ = false;
    client_ = net_.createSocket();
    server_ = net_.createSocket();
    if (!client_->accept(id)) return;
    // The client's plain bytes end with its second offer; its session must get every byte
    // after it, so they are read one at a time.
    if (own_) client_->setExactReads(true);
    client_->onDataArrival = [this](std::string_view bytes) { clientBytes(bytes); };
    client_->onClose = [this] {
        if (server_) server_->close();
    };
    server_->onDataArrival = [this](std::string_view bytes) {
        fromServer_.append(bytes);
        client_->sendData(bytes);
    };
    server_->onClose = [this] {
        if (client_) client_->close();
    };
    for (auto* end : {client_.get(), server_.get()})
        end->onEncrypted = [this](const std::string&) {
            if (encrypted() && onEncrypted) onEncrypted();
        };
    server_->setLocalPort(0);
    server_->connect(target_, targetPort_);
}

void LaneMiddle::clientBytes(std::string_view bytes) {
    fromClient_.append(bytes);
    toServer_.append(bytes);
    flush();
    if (!own_ || clientSession_) return;
    clientPlain_.append(bytes);
    const std::string offer(core::laneOfferWelcomeTls);
    std::size_t offers = 0;
    for (std::size_t at = clientPlain_.find(offer); at != std::string::npos;
         at = clientPlain_.find(offer, at + 1))
        ++offers;
    if (offers < 2) return;
    // The client's second offer has gone on to the server, which starts its session behind
    // it; this side starts one with each.
    clientSession_ = true;
    client_->startEncryption(platform::TlsRole::Server, *own_);
    server_->startEncryption(platform::TlsRole::Client, *own_);
}

void LaneMiddle::flush() {
    if (toServer_.empty() || !server_ || server_->state() != platform::kStateConnected) return;
    server_->sendData(toServer_);
    toServer_.clear();
}

void LaneMiddle::cut() {
    toServer_.clear();
    if (client_) client_->close();
    if (server_) server_->close();
}

}  // namespace qb::e2e
