#pragma once
// The port dialog: the one port the node listens on and connects to. A new port is used by
// the next outgoing connection at once; the listener takes it at the next start.

#include <optional>
#include <string_view>

#include "core/context.h"

namespace qb::records {

class ConnectionPort {
public:
    ConnectionPort(core::Context& ctx, core::DefaultPortForm& form) : ctx_(ctx), form_(form) {}

    core::DefaultPortForm& form() { return form_; }

    // "Port" in the File menu: loads the dialog with the port in force, or brings it forward.
    void mnuPort_Click();
    // "Set": only a whole number from 1 to 32767 is taken; anything else is refused with a
    // box, and the port and the dialog stay.
    void cmdOK_Click();
    void cmdCancel_Click();
    // "Use Default": 2001 at once; the dialog stays open.
    void Command1_Click();
    void unload();

    // The port in the text, blanks around it ignored; empty when it is no usable port.
    static std::optional<int> parsePort(std::string_view text);

private:
    core::Context& ctx_;
    core::DefaultPortForm& form_;
};

}  // namespace qb::records
