#pragma once
// Received messages to their handlers, by verb.

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/transport.h"
#include "platform/view.h"

namespace qb::core {

class Dispatcher {
public:
    // slot the message came on, the text after the verb's comma
    using Handler = std::function<void(int slot, std::string rest)>;
    // The same, the fields read where they lie (valid during the call only).
    using BytesHandler = std::function<void(int slot, std::string_view rest)>;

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
    // The same for a verb whose fields are read where they lie: a file's chunk is neither
    // moved nor copied on its way to the disk.
    void handleBytes(const std::string& verb, BytesHandler h);
    // Once every part has installed its handlers: a verb of either table that nobody handles
    // throws std::logic_error, so that a node missing one never starts.
    void checkComplete() const;
    // One whole message from slot s. Unknown verbs are ignored; a handler that meets a field
    // it cannot use drops the message and the node keeps running.
    void dispatch(int slot, std::string message);
    // The same for a message where it lies: copied into a text only for a handler that takes
    // one.
    void dispatch(int slot, std::string_view message);

private:
    Transport& transport_;
    platform::View& boxes_;
    struct Entry {
        std::string verb;
        Handler handler;
        BytesHandler bytes;
        bool laneOnly = false;
    };
    // The entry of verb, which has no handler yet; std::logic_error otherwise.
    Entry& unhandled(const std::string& verb);
    // The entry that handles the message's verb, when it is to be handled from slot; its
    // errors boxes for a message with no verb.
    Entry* entryFor(int slot, std::string_view message);
    // Runs a handler: a field out of range or unusable drops the message, the node goes on.
    template <typename F>
    static void guarded(F&& run) {
        try {
            run();
        } catch (const std::exception&) {
        }
    }
    std::vector<Entry> table_;
};

}  // namespace qb::core
