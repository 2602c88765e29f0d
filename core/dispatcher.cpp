#include "core/dispatcher.h"

#include <exception>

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

Dispatcher::Dispatcher(Context& ctx) : ctx_(ctx) {
    // The parts built after the dispatcher register their verbs from their constructors.
    ctx_.dispatcher = this;
    for (const auto& v : verbs()) table_.emplace_back(v, nullptr);
}

void Dispatcher::handle(const std::string& verb, Handler h) {
    for (auto& [v, handler] : table_)
        if (v == verb) handler = std::move(h);
}

void Dispatcher::dispatch(int slot, std::string message) {
    // Cut in place: the fields after the verb, a whole chunk among them, are not copied.
    std::string verb;
    if (!cutString(verb, message, ctx_.boxes())) return;
    for (auto& [v, handler] : table_) {
        if (v != verb) continue;
        if (!handler) return;
        try {
            handler(slot, std::move(message));
        } catch (const std::exception&) {
            // A field out of range or unusable: this message is dropped, the node goes on.
        }
        return;
    }
}

}  // namespace qb::core
