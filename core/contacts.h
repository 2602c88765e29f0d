#pragma once
// Introductions and contact lists: what this node tells its peers about itself and about its
// other connections, and the rule that keeps commas out of the user's name.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"

namespace qb::core {

class Connections;

class Contacts {
public:
    // Introduces this node at each connection's check, and tells the others when a peer left.
    Contacts(Context& ctx, Connections& connections);

    // The contact list for target slot t: count, triples, "null".
    std::string contactList(int t);
    void sendMyInfo(int t);
    void sendContactList(int t);
    // Every other slot in use gets its list: the first change at once, and the changes that
    // follow within contactListGatherMs one list at its end, the newest.
    void sendContactListToOthers(int leaveOut);
    // The peer on slot answered this node's welcome: the others hear of the connection. A peer
    // that answers before it has introduced itself (this node's welcome went ahead of its
    // introduction, as an early lane offer does) is told of at its introduction.
    void welcomeAnswered(int slot);
    void introduced(int slot);

private:
    // A list on its way to a slot, for the connection that was there when it was asked for.
    struct Gathered {
        std::unique_ptr<platform::Timer> timer;
        unsigned connection = 0;
        bool more = false;  // changes since the last list went out
    };
    void nameRule(const std::string& text);
    std::string myInfo(int t);
    void gather(int slot);
    Context& ctx_;
    Connections& connections_;
    std::vector<Gathered> gathered_;
    // per slot, the connection whose answer came before its introduction
    std::vector<std::optional<unsigned>> answeredEarly_;
};

}  // namespace qb::core
