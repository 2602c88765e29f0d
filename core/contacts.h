#pragma once
// Introductions and contact lists: what this node tells its peers about itself and about its
// other connections, and the rule that keeps commas out of the user's name.

#include <string>

#include "core/context.h"

namespace qb::core {

class Contacts {
public:
    explicit Contacts(Context& ctx);

    // The contact list for target slot t: count, triples, "null".
    std::string contactList(int t);
    void sendMyInfo(int t);
    void sendContactList(int t);
    void sendContactListToOthers(int leaveOut);

private:
    void nameRule(const std::string& text);
    Context& ctx_;
};

}  // namespace qb::core
