#pragma once
// Who is on the other end: the node table row and tree entry of each peer, the peer's own
// contacts as its children, and joining one of those directly.

#include <string>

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
    void JoinNode_Click();

private:
    Context& ctx_;
};

}  // namespace qb::core
