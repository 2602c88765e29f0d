#pragma once
// Who is on the other end: the node table row and tree entry of each peer, the peer's own
// contacts as its children, and joining one of those directly.

#include <memory>
#include <string>
#include <string_view>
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
    void JoinNode_Click();

    // Every message from a slot, before it is handled: a connection waiting to be told with
    // the name the lane brings is told with the name it has when anything else comes first.
    void heard(int slot, std::string_view message);
    // The slot's connection ends: a connection still waiting is told first.
    void announce(int slot);

private:
    // The name and share flag at the head of a myInfo's fields, bounded; r keeps the contacts.
    bool introduction(int slot, std::string& r, std::string& name, std::string& share);
    // True the first time a lane peer restates its introduction on its connection.
    bool firstRestatement(int slot);
    // The restated introduction: the name (and with it the tree entry) and the contacts.
    void restated(int slot, std::string rest);

    // "NAME is Connected", and its log lines.
    void sayConnected(const std::string& name, const std::string& ip);
    // The slot's connection is told when its name is known, or after nameWaitMs.
    void wait(int slot);

    // Longer than a lane peer takes to say its name again on any link the node is used on.
    static constexpr int nameWaitMs = 5000;
    struct Waiting {
        unsigned connection = 0;  // the slot's connection that waits to be told, 0 for none
        std::unique_ptr<platform::Timer> timer;
    };

    Context& ctx_;
    std::vector<unsigned> restated_;  // per slot, the connection that restated
    std::vector<Waiting> waiting_;
};

}  // namespace qb::core
