#pragma once
// The node's identity: its own key, made on the first start and kept in the data folder, the
// ID it is known by, and the pins of the peers it met.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/laneidentity.h"
#include "identity/pinstore.h"
#include "platform/keystore.h"

namespace qb::identity {

class Identity : public core::LaneIdentity {
public:
    // folder: the node's data folder, ending in "/". tell: how the node says something to
    // its user once (the transcript); called here when the key or the pins cannot be used.
    Identity(platform::KeyStore& keys, std::string folder,
             std::function<void(const std::string&)> tell);

    const platform::TlsCredentials* credentials() const override;
    std::string nodeId() const override { return nodeId_; }
    core::PeerCheck checkPeer(std::string_view claimedNodeId,
                              std::string_view peerCertificateDer) override;
    std::string expectedAt(const std::string& target) const override { return pins_.idAt(target); }
    void reachedAt(const std::string& nodeId, const std::string& target) override {
        pins_.reachedAt(nodeId, target);
    }

    // The short code of a connection to the peer with this public key (DER); empty without a
    // key of this node's.
    std::string shortCode(std::string_view peerPublicKeyDer) const;
    // Why the lane stays unencrypted, in words for the About window; empty when it can be.
    const std::string& keyProblem() const { return keyProblem_; }

    bool markChecked(const std::string& peerNodeId) { return pins_.markChecked(peerNodeId); }
    bool forget(const std::string& peerNodeId) { return pins_.forget(peerNodeId); }
    const PinStore& pins() const { return pins_; }

private:
    platform::KeyStore& keys_;
    std::optional<platform::OwnKey> own_;
    std::optional<platform::TlsCredentials> credentials_;
    std::string nodeId_;
    std::string keyProblem_;
    PinStore pins_;
};

}  // namespace qb::identity
