/*
 * Wraps each socket the inner network makes: calls go straight down to the inner socket, and its
 * events come back up through handlers that pass them on, with arriving bytes shown to the tap
 * first.
 */
#include "fuzz/tapnetwork.h"

#include <string>

namespace qb::fuzz {

namespace {

class TapSocket : public platform::Socket {
public:
    TapSocket(std::unique_ptr<platform::Socket> inner, const TapNetwork::Tap& tap)
        : inner_(std::move(inner)), tap_(tap) {
        // The outer handlers are looked up at each event, so they may be set or replaced after
        // construction; an event without one is dropped.
        inner_->onConnectionRequest = [this](platform::RequestId id) {
            if (onConnectionRequest) onConnectionRequest(id);
        };
        inner_->onDataArrival = [this](std::string_view bytes) {
            if (tap_) tap_(bytes);
            if (onDataArrival) onDataArrival(bytes);
        };
        inner_->onClose = [this] {
            if (onClose) onClose();
        };
    }
    int state() const override { return inner_->state(); }
    std::string remoteHostIP() const override { return inner_->remoteHostIP(); }
    std::string localIP() const override { return inner_->localIP(); }
    void setLocalPort(int port) override { inner_->setLocalPort(port); }
    bool listen() override { return inner_->listen(); }
    bool accept(platform::RequestId id) override { return inner_->accept(id); }
    bool connect(const std::string& host, int port) override { return inner_->connect(host, port); }
    bool sendData(std::string_view bytes) override { return inner_->sendData(bytes); }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<platform::Socket> inner_;
    // Refers to the network's own tap, so a later setTap reaches sockets already made, and the
    // network must outlive them.
    const TapNetwork::Tap& tap_;
};

}  // namespace

std::unique_ptr<platform::Socket> TapNetwork::createSocket() {
    return std::make_unique<TapSocket>(inner_->createSocket(), tap_);
}

}  // namespace qb::fuzz
