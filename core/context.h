#pragma once
// What the node's parts share: the state, the windows as data, the view and the transport,
// and each other.

#include "core/forms.h"
#include "core/state.h"
#include "core/transport.h"
#include "core/viewops.h"
#include "platform/platform.h"

namespace qb::conversation {
class Chat;
}
namespace qb::sharing {
class Listing;
class Transfers;
class Search;
}  // namespace qb::sharing

namespace qb::core {

class Connections;
class Peers;
class Contacts;
class Dispatcher;

struct Context {
    platform::Services services;
    NodeState& st;
    MainForm& form;
    ConnectForm& connectForm;
    WelcomeForm& welcomeForm;
    ViewOps& view;
    Transport& transport;

    Connections* connections = nullptr;
    Peers* peers = nullptr;
    Contacts* contacts = nullptr;
    Dispatcher* dispatcher = nullptr;
    conversation::Chat* chat = nullptr;
    sharing::Listing* listing = nullptr;
    sharing::Transfers* transfers = nullptr;
    sharing::Search* search = nullptr;

    platform::View& boxes() { return services.view; }
};

}  // namespace qb::core
