#pragma once
// Who is on the other end: the node table row and tree entry of each peer, the peer's own
// contacts as its children, and joining one of those directly.

#include <string>
#include <vector>

#include "core/context.h"

namespace qb::core {

class Connections;
class Contacts;
class Dispatcher;

class Peers {
public:
    Peers(Context& ctx, Dispatcher& dispatcher, Connections& connections, Contacts& contacts);

    void myInfo(int slot, std::string rest);
    void requestContacts(int slot, std::string rest);
    void listOfContacts(int slot, std::string rest);
    // Replaces the slot's sub-node list by the contact list at the start of rest, tree too.
    void addSubNodes(int slot, std::string rest);
    void clearSubNodes(int slot);
    void JoinNode_Click();

private:
    // The name and share flag at the head of a myInfo's fields, bounded; r keeps the contacts.
    bool introduction(int slot, std::string& r, std::string& name, std::string& share);
    // True the first time a lane peer restates its introduction on its connection.
    bool firstRestatement(int slot);
    // The restated introduction: the name (and with it the tree entry) and the contacts.
    void restated(int slot, std::string rest);

    Context& ctx_;
    Connections& connections_;
    Contacts& contacts_;
    std::vector<unsigned> restated_;  // per slot, the connection that restated
};

}  // namespace qb::core
