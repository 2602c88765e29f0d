#pragma once
// Received messages to their handlers, by verb.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/transport.h"
#include "platform/view.h"

namespace qb::core {

class Dispatcher {
public:
    // slot the message came on, the text after the verb's comma
    using Handler = std::function<void(int slot, std::string rest)>;

    // The transport says which slots are on the lane; the view shows cutString's boxes.
    Dispatcher(Transport& transport, platform::View& boxes);

    // Every verb of the plain wire, in the order they are compared.
    static const std::vector<std::string>& verbs();
    // The lane's own verbs, compared after them: a message of one is handled only when it came
    // framed on the lane; from any other connection it is an unknown verb.
    static const std::vector<std::string>& laneVerbs();
    // Installs the handling of one verb of the table. A verb outside the table, or one that
    // has its handler already, is a fault of the node's own making: std::logic_error.
    void handle(const std::string& verb, Handler h);
    // Once every part has installed its handlers: a verb of either table that nobody handles
    // throws std::logic_error, so that a node missing one never starts.
    void checkComplete() const;
    // One whole message from slot s. Unknown verbs are ignored; a handler that meets a field
    // it cannot use drops the message and the node keeps running.
    void dispatch(int slot, std::string message);

private:
    Transport& transport_;
    platform::View& boxes_;
    struct Entry {
        std::string verb;
        Handler handler;
        bool laneOnly = false;
    };
    std::vector<Entry> table_;
};

}  // namespace qb::core
