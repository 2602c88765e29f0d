#pragma once
// A host's network whose sockets tell a listener about every read, as it arrives: the corpus
// writer records real exchanges through it.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/socket.h"

namespace qb::fuzz {

class TapNetwork : public platform::Network {
public:
    using Tap = std::function<void(std::string_view bytes)>;

    explicit TapNetwork(std::unique_ptr<platform::Network> inner) : inner_(std::move(inner)) {}
    void setTap(Tap tap) { tap_ = std::move(tap); }
    std::unique_ptr<platform::Socket> createSocket() override;

private:
    std::unique_ptr<platform::Network> inner_;
    Tap tap_;
};

}  // namespace qb::fuzz
