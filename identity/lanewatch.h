#pragma once
// What the user is told of each lane's security, and what is done when a peer's key is not the
// one expected: a line in the transcript at each step, and the connection closed on a refusal.

#include <string>

#include "core/connections.h"
#include "core/context.h"
#include "identity/identity.h"

namespace qb::identity {

// A lane peer's security as the windows show it.
struct PeerSecurity {
    bool lane = false;       // a Quinbarrow node on the lane (clear or encrypted)
    bool encrypted = false;  // its frames travel inside TLS and its key was taken
    bool checked = false;    // its users compared the short code and said it matched
    std::string nodeId;
    std::string shortCode;
};

class LaneWatch {
public:
    // identity: null when the node has no usable key or no TLS here; every lane stays clear.
    LaneWatch(core::Context& ctx, core::Connections& connections, Identity* identity);

    // Said once at start when the node has a key but no TLS.
    static std::string noTlsLine();

    PeerSecurity security(int slot) const;
    // The users read each other the same short code: the peer's pin is marked checked.
    bool markChecked(int slot);
    // Forgets the key pinned for the node ID on purpose, so its next key is a first contact.
    bool forget(const std::string& nodeId);

private:
    void secured(int slot);
    void refused(int slot, core::Transport::Refusal why);
    void downgrade(int slot, const std::string& expectedId, int offered);

    core::Context& ctx_;
    core::Connections& connections_;
    Identity* identity_;
};

}  // namespace qb::identity
