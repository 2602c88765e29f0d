/*
 * Moves a port number between the dialog's text box and the program's state. Opening fills the box
 * from the state, accepting parses the text and stores it only when it is usable, and closing
 * clears the form's two flags. Nothing here writes the preferences file, so a port set here lasts
 * only until the program ends unless the preferences are saved.
 */
#include "records/connectionport.h"

#include "core/int16.h"

namespace qb::records {

std::optional<int> ConnectionPort::parsePort(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    const auto n = core::parseStrict16(text);
    // Refuses 0 and negative numbers; the upper limit has to come from the parse.
    if (!n || *n < 1) return std::nullopt;
    return n;
}

void ConnectionPort::mnuPort_Click() {
    // A dialog already open keeps what the user has typed; only an opening after unload refills
    // the text.
    if (!form_.loaded) {
        form_.loaded = true;
        form_.txtPort = core::dec(ctx_.st.connectionPort);
    }
    form_.visible = true;
}

void ConnectionPort::cmdOK_Click() {
    const auto port = parsePort(form_.txtPort.get());
    if (!port) {
        ctx_.view.messageBox("The port must be a whole number from 1 to 32767. The port stays " +
                             core::dec(ctx_.st.connectionPort) + ".");
        return;
    }
    // Compared before the assignment, after which the two would be equal and the message would not
    // appear.
    const bool changed = *port != ctx_.st.connectionPort;
    ctx_.st.connectionPort = *port;
    unload();
    // The listener keeps the port it took at the start; the user should not wait for peers
    // on the new one before then.
    if (changed)
        ctx_.view.statusMessage("Port " + core::dec(*port) +
                                " is used for connecting out from now on; this node listens on "
                                "it from its next start, once the preferences are saved.");
}

void ConnectionPort::cmdCancel_Click() { unload(); }

void ConnectionPort::Command1_Click() {
    // The state changes here already, so a later Cancel does not bring the old port back.
    ctx_.st.connectionPort = core::defaultPort;
    form_.txtPort = core::dec(core::defaultPort);
}

void ConnectionPort::unload() {
    form_.loaded = false;
    form_.visible = false;
}

}  // namespace qb::records
