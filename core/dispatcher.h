#pragma once
// Received messages to their handlers, by verb.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"

namespace qb::core {

class Dispatcher {
public:
    // slot the message came on, the text after the verb's comma
    using Handler = std::function<void(int slot, std::string rest)>;

    explicit Dispatcher(Context& ctx);

    // Every verb of the plain wire, in the order they are compared.
    static const std::vector<std::string>& verbs();
    // The lane's own verbs, compared after them: a message of one is handled only when it came
    // framed on the lane; from any other connection it is an unknown verb.
    static const std::vector<std::string>& laneVerbs();
    // Installs the handling of one verb of the table.
    void handle(const std::string& verb, Handler h);
    // One whole message from slot s. Unknown verbs are ignored; a handler that meets a field
    // it cannot use drops the message and the node keeps running.
    void dispatch(int slot, std::string message);

private:
    Context& ctx_;
    struct Entry {
        std::string verb;
        Handler handler;
        bool laneOnly = false;
    };
    std::vector<Entry> table_;
};

}  // namespace qb::core
