/*
 * Wraps the sockets of a network so that their bytes are seen on the way, while the calls go on to
 * the real socket. All sockets made by one WireTap share its Taps, so a watcher set later also
 * hears sockets made earlier, and the record lives on while a socket holds it. The kept writes are
 * what sent and last search, after message has taken off a lane frame's header.
 */
#include "sim/platform/wiretap.h"

#include "core/lane.h"

namespace qb::sim {

namespace {

// Passes everything through to the real socket and tells the taps what goes by.
class TappedSocket final : public platform::Socket {
public:
    // The node's handlers are looked up at each event, not here, so the owner can set them after
    // createSocket has returned the socket.
    TappedSocket(std::unique_ptr<platform::Socket> inner, std::shared_ptr<WireTap::Taps> taps)
        : inner_(std::move(inner)), taps_(std::move(taps)) {
        // Copies of the handlers: the owner may replace them while one runs.
        inner_->onConnectionRequest = [this](platform::RequestId id) {
            if (auto h = onConnectionRequest) h(id);
        };
        inner_->onDataArrival = [this](std::string_view bytes) {
            // The watcher comes first because the handler may answer at once; the other way round,
            // a record of both directions would show the answer before the bytes that caused it.
            if (taps_->onRead) taps_->onRead(inner_->remoteHostIP(), bytes);
            if (auto h = onDataArrival) h(bytes);
        };
        inner_->onClose = [this] {
            if (auto h = onClose) h();
        };
        inner_->onAcceptFailed = [this] {
            if (auto h = onAcceptFailed) h();
        };
        inner_->onBytesWritten = [this](std::size_t bytes) {
            if (auto h = onBytesWritten) h(bytes);
        };
        inner_->onEncrypted = [this](const std::string& certificate) {
            if (auto h = onEncrypted) h(certificate);
        };
        inner_->onEncryptionFailed = [this](const std::string& reason) {
            if (auto h = onEncryptionFailed) h(reason);
        };
    }

    int state() const override { return inner_->state(); }
    std::string remoteHostIP() const override { return inner_->remoteHostIP(); }
    std::string localIP() const override { return inner_->localIP(); }
    platform::Endpoints endpoints() const override { return inner_->endpoints(); }
    void setLocalPort(int port) override { inner_->setLocalPort(port); }
    bool listen() override { return inner_->listen(); }
    bool accept(platform::RequestId id) override { return inner_->accept(id); }
    std::string requestIP(platform::RequestId id) const override { return inner_->requestIP(id); }
    bool connect(const std::string& host, int port) override { return inner_->connect(host, port); }
    bool sendData(std::string_view bytes) override {
        // A refused write leaves no trace in the record. The address is asked for only when the
        // write is kept or watched.
        if (!inner_->sendData(bytes)) return false;
        if (taps_->keepWrites || taps_->onWrite) {
            const std::string to = inner_->remoteHostIP();
            // bytes is only a view of the caller's data, so the record needs its own copy.
            if (taps_->keepWrites) taps_->writes.push_back({to, std::string(bytes)});
            if (taps_->onWrite) taps_->onWrite(to, bytes);
        }
        return true;
    }
    std::size_t bytesToWrite() const override { return inner_->bytesToWrite(); }
    void close() override { inner_->close(); }
    platform::SocketFailure lastFailure() const override { return inner_->lastFailure(); }
    void setExactReads(bool on) override { inner_->setExactReads(on); }
    bool startEncryption(platform::TlsRole role, const platform::TlsCredentials& own) override {
        return inner_->startEncryption(role, own);
    }
    bool encrypted() const override { return inner_->encrypted(); }

private:
    std::unique_ptr<platform::Socket> inner_;
    std::shared_ptr<WireTap::Taps> taps_;
};

}  // namespace

WireTap::WireTap(std::unique_ptr<platform::Network> inner, Keep keep) : inner_(std::move(inner)) {
    taps_->keepWrites = keep == Keep::writes;
}

std::unique_ptr<platform::Socket> WireTap::createSocket() {
    return std::make_unique<TappedSocket>(inner_->createSocket(), taps_);
}

std::string WireTap::message(std::string_view bytes) {
    // Between two lane nodes each write is one frame: its length, then the message.
    if (bytes.size() > core::laneHeaderBytes) {
        std::size_t n = 0;
        // The most significant byte comes first: a header ending in the bytes 1 and 4, with zeros
        // before them, gives 1 * 256 + 4 = 260. The cast keeps bytes above 127 from counting as
        // negative.
        for (std::size_t i = 0; i < core::laneHeaderBytes; ++i)
            n = (n << 8) | static_cast<unsigned char>(bytes[i]);
        // Only a length that fits the write exactly marks a frame; plain text, or two frames in
        // one write, comes back whole.
        if (n + core::laneHeaderBytes == bytes.size())
            return std::string(bytes.substr(core::laneHeaderBytes));
    }
    return std::string(bytes);
}

std::vector<std::string> WireTap::sent(const std::string& to, const std::string& verb) const {
    std::vector<std::string> out;
    // The comma keeps a verb from matching a longer one that begins with it. A message that is the
    // bare verb is not found either.
    const std::string head = verb + ",";
    for (const Write& w : taps_->writes) {
        if (w.to != to) continue;
        std::string m = message(w.bytes);
        if (m.compare(0, head.size(), head) == 0) out.push_back(std::move(m));
    }
    return out;
}

// With Keep::nothing no writes are recorded, so this returns an empty string whatever was sent.
std::string WireTap::last(const std::string& to, const std::string& verb) const {
    const std::vector<std::string> all = sent(to, verb);
    return all.empty() ? std::string() : all.back();
}

}  // namespace qb::sim
