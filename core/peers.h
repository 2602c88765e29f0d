#pragma once
// Who is on the other end: the node table row and tree entry of each peer, the peer's own
// contacts as its children, and joining one of those directly.

#include <optional>
#include <string>
#include <vector>

#include "core/context.h"

namespace qb::core {

class Peers {
public:
    explicit Peers(Context& ctx);

    void myInfo(int slot, std::string rest);
    void requestContacts(int slot, std::string rest);
    void listOfContacts(int slot, std::string rest);
    // Replaces the slot's sub-node list by the contact list at the start of rest, tree too.
    void addSubNodes(int slot, std::string rest);
    void clearSubNodes(int slot);
    // The slot's peer has gone: its tree entry goes, with the children. False when the peer
    // never introduced itself on this connection.
    bool leave(int slot);
    void JoinNode_Click();

private:
    // Per slot: the key of the tree entry its peer's myInfo added; empty when that key was
    // taken already; nothing when the peer has not introduced itself.
    std::optional<std::string>& entered(int slot);

    Context& ctx_;
    std::vector<std::optional<std::string>> entered_;
};

}  // namespace qb::core
