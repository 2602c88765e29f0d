#pragma once
// What the node's parts share: the platform's services, the state, the windows as data, the
// view and the transport. No part: each gets the few others it needs in its constructor.

#include "core/forms.h"
#include "core/state.h"
#include "core/transport.h"
#include "core/viewops.h"
#include "platform/platform.h"

namespace qb::core {

struct Context {
    platform::Services services;
    NodeState& st;
    MainForm& form;
    ConnectForm& connectForm;
    WelcomeForm& welcomeForm;
    ViewOps& view;
    Transport& transport;

    platform::View& boxes() { return services.view; }
};

}  // namespace qb::core
