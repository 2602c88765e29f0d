#include "core/dispatcher.h"

#include <exception>
#include <string_view>

#include "core/transport.h"
#include "core/wire.h"

namespace qb::core {

const std::vector<std::string>& Dispatcher::verbs() {
    static const std::vector<std::string> v = {
        "print",        "myInfo",        "requestContacts", "listOfContacts", "welcome",
        "printWelcome", "requestDir",    "showFiles",       "requestFile",    "makeFile",
        "setupFile",    "uploadingFile", "sendFile",        "moreFile",       "fileDone",
        "searchFor",    "fileFound"};
    return v;
}

const std::vector<std::string>& Dispatcher::laneVerbs() {
    static const std::vector<std::string> v = {"resumeFile", "resumeFrom"};
    return v;
}

Dispatcher::Dispatcher(Context& ctx) : ctx_(ctx) {
    // The parts built after the dispatcher register their verbs from their constructors.
    ctx_.dispatcher = this;
    for (const auto& v : verbs()) table_.push_back({v, nullptr, false});
    for (const auto& v : laneVerbs()) table_.push_back({v, nullptr, true});
}

void Dispatcher::handle(const std::string& verb, Handler h) {
    for (Entry& e : table_)
        if (e.verb == verb) e.handler = std::move(h);
}

void Dispatcher::dispatch(int slot, std::string message) {
    const auto comma = message.find(',');
    if (comma == std::string::npos) {
        std::string verb;
        cutString(verb, message, ctx_.boxes());  // its error boxes
        return;
    }
    // The verb is compared where it lies and only then cut off: the fields after it, a whole
    // chunk among them, are moved once and never copied.
    const std::string_view verb(message.data(), comma);
    for (Entry& e : table_) {
        if (e.verb != verb) continue;
        if (!e.handler || (e.laneOnly && !ctx_.transport.laneIn(slot))) return;
        message.erase(0, comma + 1);
        try {
            e.handler(slot, std::move(message));
        } catch (const std::exception&) {
            // A field out of range or unusable: this message is dropped, the node goes on.
        }
        return;
    }
}

}  // namespace qb::core
