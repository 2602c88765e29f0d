#include "core/dispatcher.h"

#include <exception>
#include <stdexcept>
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
    static const std::vector<std::string> v = {"resumeFile",     "resumeFrom",   "refusedFile",
                                               "refusedListing", "listingFacts", "foundAt"};
    return v;
}

Dispatcher::Dispatcher(Transport& transport, platform::View& boxes)
    : transport_(transport), boxes_(boxes) {
    for (const auto& v : verbs()) table_.push_back({v, nullptr, nullptr, false});
    for (const auto& v : laneVerbs()) table_.push_back({v, nullptr, nullptr, true});
}

Dispatcher::Entry& Dispatcher::unhandled(const std::string& verb) {
    for (Entry& e : table_) {
        if (e.verb != verb) continue;
        if (e.handler || e.bytes) throw std::logic_error("the verb " + verb + " is handled twice");
        return e;
    }
    throw std::logic_error("the verb " + verb + " is in neither table");
}

void Dispatcher::handle(const std::string& verb, Handler h) {
    unhandled(verb).handler = std::move(h);
}

void Dispatcher::handleBytes(const std::string& verb, BytesHandler h) {
    unhandled(verb).bytes = std::move(h);
}

void Dispatcher::checkComplete() const {
    for (const Entry& e : table_)
        if (!e.handler && !e.bytes) throw std::logic_error("nothing handles the verb " + e.verb);
}

Dispatcher::Entry* Dispatcher::entryFor(int slot, std::string_view message) {
    const auto comma = message.find(',');
    if (comma == std::string_view::npos) {
        std::string verb, text(message);
        cutString(verb, text, boxes_);  // its error boxes
        return nullptr;
    }
    const std::string_view verb = message.substr(0, comma);
    for (Entry& e : table_) {
        if (e.verb != verb) continue;
        if ((!e.handler && !e.bytes) || (e.laneOnly && !transport_.laneIn(slot))) return nullptr;
        return &e;
    }
    return nullptr;
}

void Dispatcher::dispatch(int slot, std::string message) {
    Entry* e = entryFor(slot, message);
    if (!e) return;
    // The verb is compared where it lies and only then cut off: the fields after it, a whole
    // chunk among them, are moved once and never copied.
    const std::size_t fields = e->verb.size() + 1;
    if (e->bytes) return guarded([&] { e->bytes(slot, std::string_view(message).substr(fields)); });
    message.erase(0, fields);
    guarded([&] { e->handler(slot, std::move(message)); });
}

void Dispatcher::dispatch(int slot, std::string_view message) {
    Entry* e = entryFor(slot, message);
    if (!e) return;
    const std::string_view fields = message.substr(e->verb.size() + 1);
    if (e->bytes) return guarded([&] { e->bytes(slot, fields); });
    guarded([&] { e->handler(slot, std::string(fields)); });
}

}  // namespace qb::core
