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
    for (const auto& v : verbs()) table_.push_back({v, nullptr, false});
    for (const auto& v : laneVerbs()) table_.push_back({v, nullptr, true});
}

void Dispatcher::handle(const std::string& verb, Handler h) {
    for (Entry& e : table_) {
        if (e.verb != verb) continue;
        if (e.handler) throw std::logic_error("the verb " + verb + " is handled twice");
        e.handler = std::move(h);
        return;
    }
    throw std::logic_error("the verb " + verb + " is in neither table");
}

void Dispatcher::checkComplete() const {
    for (const Entry& e : table_)
        if (!e.handler) throw std::logic_error("nothing handles the verb " + e.verb);
}

void Dispatcher::dispatch(int slot, std::string message) {
    const auto comma = message.find(',');
    if (comma == std::string::npos) {
        std::string verb;
        cutString(verb, message, boxes_);  // its error boxes
        return;
    }
    // The verb is compared where it lies and only then cut off: the fields after it, a whole
    // chunk among them, are moved once and never copied.
    const std::string_view verb(message.data(), comma);
    for (Entry& e : table_) {
        if (e.verb != verb) continue;
        if (!e.handler || (e.laneOnly && !transport_.laneIn(slot))) return;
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
