#pragma once
// What the lane asks of the node's identity: what to present in TLS, and what to make of the
// key a peer presented.

#include <string>
#include <string_view>

#include "platform/socket.h"

namespace qb::core {

enum class PeerVerdict {
    FirstContact,  // an ID not met before: its key is pinned now
    Known,         // the key pinned for the ID
    Checked,       // the key pinned for the ID, and the users compared the short code
    KeyChanged,    // the ID is pinned to another key: refuse
    Unusable,      // no key could be read from what the peer presented: refuse
};

struct PeerCheck {
    PeerVerdict verdict = PeerVerdict::Unusable;
    std::string nodeId;     // of the key presented, as written for people
    std::string shortCode;  // of this connection's two keys, the same on both sides
};

class LaneIdentity {
public:
    virtual ~LaneIdentity() = default;
    // Null when the node has no usable key: the lane then stays unencrypted.
    virtual const platform::TlsCredentials* credentials() const = 0;
    // This node's ID, as written for people; empty without a key.
    virtual std::string nodeId() const = 0;
    // The certificate (DER) a peer presented in TLS, against the pins. claimedNodeId is the ID
    // the peer was expected to have (the one it said it has, or one a user or a finder of
    // nodes gave); empty when none was, and the key's own ID is taken.
    virtual PeerCheck checkPeer(std::string_view claimedNodeId,
                                std::string_view peerCertificateDer) = 0;
    // The pinned node last met in TLS at target (the "host:port" this node connected to), as
    // written for people; empty when none was. Only where this node connected: an incoming
    // connection tells only an address, and one address may hold several nodes.
    virtual std::string expectedAt(const std::string& target) const = 0;
    // The node with this ID was met in TLS at target.
    virtual void reachedAt(const std::string& nodeId, const std::string& target) = 0;
};

}  // namespace qb::core
