/*
 * Ties the node's own key to the keys of its peers. The constructor loads or makes the key and
 * derives the TLS credentials and the node ID from it; a failure leaves all three empty and is
 * told in words. A peer's certificate is later reduced to its public key, whose hash is the peer's
 * real ID, and judged against the pins, which a first contact extends.
 */
#include "identity/identity.h"

#include "identity/nodeid.h"

namespace qb::identity {

Identity::Identity(platform::KeyStore& keys, std::string folder,
                   std::function<void(const std::string&)> tell)
    : keys_(keys), pins_(keys, folder) {
    const std::string keyPath = folder + platform::KeyStore::keyFileName;
    platform::KeyLoad load = keys.loadOrMake(folder);
    if (load.key) {
        own_ = std::move(load.key);
        credentials_ = platform::TlsCredentials{own_->certificatePem, own_->privateKeyPem};
        nodeId_ = formatNodeId(keys.sha256(own_->publicKeyDer));
    } else {
        keyProblem_ = "Quinbarrow cannot use its key in " + keyPath + " (" + load.problem +
                      "): the lane with other Quinbarrow nodes stays unencrypted.";
        if (tell) tell(keyProblem_);
    }
    if (!pins_.problem().empty() && tell) {
        tell("Quinbarrow cannot keep the keys of the peers it met in " + folder +
             PinStore::fileName + " (" + pins_.problem() +
             "): it checks them for this run only and leaves the file as it is.");
    }
}

const platform::TlsCredentials* Identity::credentials() const {
    return credentials_ ? &*credentials_ : nullptr;
}

std::string Identity::shortCode(std::string_view peerPublicKeyDer) const {
    if (!own_) return {};
    // The input puts the two keys in byte order, so both ends get the same code whichever key is
    // their own.
    return formatShortCode(keys_.sha256(shortCodeInput(own_->publicKeyDer, peerPublicKeyDer)));
}

core::PeerCheck Identity::checkPeer(std::string_view claimedNodeId,
                                    std::string_view peerCertificateDer) {
    const auto key = keys_.publicKeyOfCertificate(peerCertificateDer);
    if (!key) return {core::PeerVerdict::Unusable, {}, {}};
    core::PeerCheck check{core::PeerVerdict::Known, formatNodeId(keys_.sha256(*key)),
                          shortCode(*key)};
    const std::string id = claimedNodeId.empty() ? check.nodeId : std::string(claimedNodeId);
    const Pin* pin = pins_.find(id);
    if (pin) {
        // The old pin is not replaced here: another key under a pinned ID gives KeyChanged, and
        // the pin stays until forget drops it.
        if (pin->publicKeyDer != *key) {
            check.verdict = core::PeerVerdict::KeyChanged;
        } else if (pin->checked) {
            check.verdict = core::PeerVerdict::Checked;
        }
        return check;
    }
    if (id != check.nodeId) {
        // Expected under another ID that nothing pinned yet: the key is not that ID's either.
        check.verdict = core::PeerVerdict::KeyChanged;
        return check;
    }
    // Reached only when id is the key's own hash, so a pin cannot tie an ID to a foreign key.
    pins_.pin(id, *key);
    check.verdict = core::PeerVerdict::FirstContact;
    return check;
}

}  // namespace qb::identity
