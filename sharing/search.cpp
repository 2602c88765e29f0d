#include "sharing/search.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/bounds.h"
#include "core/codepage.h"
#include "core/connections.h"
#include "core/dispatcher.h"
#include "core/filenames.h"
#include "core/int16.h"
#include "core/wire.h"
#include "sharing/listing.h"

namespace qb::sharing {

namespace {

const std::string resultHead = "Update your Quinbarrow";

}  // namespace

Search::Search(core::Context& ctx, core::Dispatcher& d, core::Connections& connections,
               Listing& listing)
    : ctx_(ctx), connections_(connections), listing_(listing) {
    d.handle("searchFor", [this](int p, std::string r) {
        // A text over the bound is refused before anything copies it. The bounds are those of
        // the wire it came on: a plain peer's letters are one byte each there.
        const std::string_view text(r.data(), std::min(r.find(','), r.size()));
        if (core::wireBytes(ctx_, p, text) > searchTextBytesMax) {
            refuseOversized(p);
            return;
        }
        // Reading each field moves the rest of the message: a longer one would cost that
        // once per pair.
        if (r.size() > searchMessageBytesMax && core::wireBytes(ctx_, p, r) > searchMessageBytesMax)
            return;
        std::string t;
        if (!core::cutString(t, r, ctx_.boxes())) return;
        // What this node's own user may not ask, a peer may not ask of it either: a text this
        // short would be answered with most of the share, by every node it reached.
        if (core::utf8Length(t) < searchTextCharactersMin) {
            core::tellOverstep(
                ctx_, p, core::Overstep::ShortSearch,
                "sent a search shorter than " + std::to_string(searchTextCharactersMin) +
                    " characters; such searches are neither answered nor passed on.");
            return;
        }
        answerSearch(p, std::move(t), std::move(r));
    });
    d.handle("fileFound", [this](int s, std::string r) { handleFileFound(s, std::move(r)); });
    d.handle("foundAt", [this](int s, std::string r) { foundAt_.told(s, r); });
}

void Search::cmdSearch_Click() {
    const std::string text = ctx_.connectForm.txtSearch.get();
    if (core::utf8Length(text) < searchTextCharactersMin) {
        ctx_.view.messageBox(
            "You must search for a string longer than 2 charactors.  Otherwise you could get "
            "back too many results.");
        return;
    }
    // The text travels as one field: a comma would make the rest of it path fields.
    if (text.find(',') != std::string::npos) {
        ctx_.view.messageBox("A search can not include a comma.");
        return;
    }
    // Every node would drop a longer one.
    if (text.size() > searchTextBytesMax) {
        // The bound is in bytes: a letter beyond ASCII takes two to four of them on the lane.
        const std::size_t letters = core::utf8Length(text);
        const std::string bound = std::to_string(searchTextBytesMax);
        ctx_.view.messageBox(letters > searchTextBytesMax
                                 ? "A search can not be longer than " + bound + " characters."
                                 : "A search can not be longer than " + bound + " bytes: its " +
                                       std::to_string(letters) + " characters take " +
                                       std::to_string(text.size()) + " bytes as UTF-8.");
        return;
    }
    auto& st = ctx_.st;
    const std::string message = "searchFor," + text + "," + ctx_.form.txtName.get() + "," +
                                ctx_.form.txtLocalIP.get() + ",null";
    if (ctx_.transport.anyPlainOut()) ctx_.view.sayNotSent("txtSearch");
    int sentTo = 0;
    for (int s = 1; s <= st.slotCount; ++s) {
        if (st.slotState(s) == platform::kStateClosed) continue;
        ctx_.transport.sendToSlot(s, message);
        ++sentTo;
    }
    std::erase(ownSearches_, text);
    if (ownSearches_.size() >= ownSearchesKeptMax) ownSearches_.erase(ownSearches_.begin());
    ownSearches_.push_back(text);
    auto& form = ctx_.connectForm;
    form.searchResults = 0;
    form.searchSentTo = sentTo;
    form.searchedFor = text;
}

const std::string& Search::searchAnswered(const std::string& file) const {
    for (auto it = ownSearches_.rbegin(); it != ownSearches_.rend(); ++it)
        if (core::containsIgnoringCase(file, *it)) return *it;
    return ctx_.connectForm.searchedFor.get();
}

bool Search::txtSearch_KeyPress(int keyAscii) {
    if (keyAscii != 13) return false;
    cmdSearch_Click();
    return true;
}

void Search::lstSearch_Click(int index) {
    ctx_.connectForm.lstSearch.select(index);
    ctx_.connectForm.lstSearchIP.select(index);
}

std::string Search::heldResults(const std::string& r) const {
    std::string kept;
    std::size_t at = 0;
    while (at <= r.size()) {
        const auto star = std::min(r.find('*', at), r.size());
        const std::string_view item(r.data() + at, star - at);
        if (ctx_.st.codePage.holds(item)) kept.append(kept.empty() ? "" : "*").append(item);
        at = star + 1;
    }
    return kept;
}

std::string Search::plainForm(const std::string& text) const {
    return ctx_.st.codePage.fromUtf8(text).bytes;
}

void Search::cutResult(std::string& item, std::string& list) {
    const auto p = list.find('*');
    if (p == std::string::npos) return;
    item = list.substr(0, p);
    list.erase(0, p + 1);
}

void Search::refuseOversized(int p) {
    const auto slot = static_cast<std::size_t>(p);
    if (toldOversized_.size() <= slot) toldOversized_.resize(slot + 1, 0);
    const unsigned long connection = connections_.connectionOf(p);
    if (toldOversized_[slot] == connection) return;
    toldOversized_[slot] = connection;
    ctx_.view.plainTranscriptLine("Searches from " + ctx_.st.Winsock1.at(slot)->remoteHostIP() +
                                  " with a text, name or address longer than " +
                                  std::to_string(searchTextBytesMax) +
                                  " bytes are neither passed on nor answered.");
}

void Search::answerSearch(int p, std::string t, std::string rest) {
    auto& st = ctx_.st;
    auto& errors = ctx_.boxes();
    const std::string ownName = ctx_.form.txtName.get();
    const std::string ownAddress = ctx_.form.txtLocalIP.get();
    std::string senderName, givenAddress;
    if (!core::cutString(senderName, rest, errors) || !core::cutString(givenAddress, rest, errors))
        return;
    // Passed on, a text or name carries no control character, whatever the peer put in it.
    const auto oversized = [&](std::string& field) {
        core::replaceControls(field);
        return core::wireBytes(ctx_, p, field) > searchPathFieldBytesMax;
    };
    if (core::replaceControls(t) && core::wireBytes(ctx_, p, t) > searchTextBytesMax) {
        refuseOversized(p);
        return;
    }
    if (oversized(senderName)) {
        refuseOversized(p);
        return;
    }
    // The sender's own idea of its address is not used: the next node knows it as we see it.
    const std::string senderAddress = st.Winsock1.at(static_cast<std::size_t>(p))->remoteHostIP();
    std::string path = ownName + "," + ownAddress + "," + senderName + "," + senderAddress;
    std::string firstName = senderName, firstAddress = senderAddress;
    int pairs = 1;
    const std::string ownNode = plainForm(ownName) + ownAddress;
    while (rest != "null") {
        std::string name, address;
        if (!core::cutString(name, rest, errors) || !core::cutString(address, rest, errors)) return;
        if (oversized(name) || oversized(address)) {
            refuseOversized(p);
            return;
        }
        // Back at a node it has passed: the search ends here.
        if (plainForm(name) + address == ownNode) return;
        if (++pairs > searchPathPairsMax) return;
        path += "," + name + "," + address;
        firstName = name;
        firstAddress = address;
    }
    path += ",null";
    // The starting node is the oldest pair of the path; the neighbour is the newest.
    const RecentSearches::Copy copy{
        fieldsDigest({plainForm(t), plainForm(firstName), firstAddress}),
        fieldsDigest({plainForm(senderName), senderAddress}), fieldsDigest({plainForm(path)})};
    if (!recent_.admit(copy, ctx_.view.clock().nowMs())) return;

    // Only to peers that have said who they are, and through the slot's own sender, whose
    // bounds hold for these copies as for every other message.
    const std::string forward = "searchFor," + t + "," + path;
    for (int s = 1; s <= st.slotCount; ++s)
        if (s != p && st.slotState(s) != platform::kStateClosed && connections_.isIdentified(s))
            ctx_.transport.sendToSlot(s, forward);

    if (!listing_.sharing()) return;
    listing_.catchUp();
    Found found{ctx_.st.connectionPort, {}};
    const std::string r = matches(t, p, ctx_.transport.laneOut(p) ? &found.sizes : nullptr);
    if (r.size() > resultHead.size()) sendAnswer(p, found, "fileFound," + r + "," + path);
}

void Search::sendAnswer(int slot, const Found& found, const std::string& fileFound) {
    // The answer names the node's address, not the port it listens on; on the lane the port
    // goes just before it, so that the asking node reaches the node that has the files.
    if (found.port != 0 && ctx_.transport.laneOut(slot))
        ctx_.transport.sendToSlot(slot, FoundAt::message(found));
    ctx_.transport.sendToSlot(slot, fileFound);
}

std::string Search::matches(const std::string& t, int p, std::string* sizes) const {
    std::string r = resultHead;
    std::string part;
    core::foldCase(t, part);
    const auto& names = ctx_.form.File2.items();
    bool first = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (listing_.foldedName(i).find(part) == std::string::npos || !listing_.offeredTo(p, i))
            continue;
        r += "*" + names[i];
        if (!sizes) continue;
        if (!std::exchange(first, false)) *sizes += "*";
        const auto path = core::pathInFolder(ctx_.form.Dir2.get(), names[i]);
        const auto bytes = path ? ctx_.services.files.fileSize(*path) : std::nullopt;
        if (bytes) *sizes += std::to_string(*bytes);
    }
    return r;
}

void Search::handleFileFound(int slot, std::string rest) {
    auto& st = ctx_.st;
    auto& errors = ctx_.boxes();
    // Whatever this answer turns out to be, what was told before it belongs to it alone.
    const Found found = foundAt_.take(slot);
    std::string r, an, aa, ownName, ownAddress;
    if (!core::cutString(r, rest, errors) || !core::cutString(an, rest, errors) ||
        !core::cutString(aa, rest, errors) || !core::cutString(ownName, rest, errors) ||
        !core::cutString(ownAddress, rest, errors))
        return;
    // The rows and the answering node, shown here or passed back, hold no control character.
    for (std::string* field : {&r, &an, &aa}) core::replaceControls(*field);
    if (rest == "null") {
        showResults(slot, std::move(r), an, aa, found);
        return;
    }
    std::string nn, na;
    if (!core::cutString(nn, rest, errors) || !core::cutString(na, rest, errors)) return;
    const std::string next = plainForm(nn) + na;
    for (int k = 0; k < st.slotCount; ++k) {
        st.loadSlotRecord(k);
        if (plainForm(st.curName) + st.curIP != next) continue;
        const auto slot = core::parseStrict16(st.curSlot);
        if (!slot) return;
        // A plain peer is not offered a name its code page cannot hold, here as at the source;
        // an answer left with none goes no further.
        if (!ctx_.transport.laneOut(*slot)) {
            std::string held = heldResults(r);
            if (held != r && held.size() <= resultHead.size()) return;
            r = std::move(held);
        }
        sendAnswer(*slot, found,
                   "fileFound," + r + "," + an + "," + aa + "," + nn + "," + na + "," + rest);
        return;
    }
}

void Search::showResults(int slot, std::string r, const std::string& an, const std::string& aa,
                         const Found& found) {
    auto& form = ctx_.connectForm;
    // A node on another port than this one is reached as "address:port", which the row shows
    // and connecting from it dials.
    const int port = found.port;
    const std::string reachAt =
        port != 0 && port != ctx_.st.connectionPort ? aa + ":" + core::dec(port) : aa;
    // Item k of the list (0 is its head) has size k - 1.
    const std::vector<std::string> sizes = FoundAt::sizesOf(
        found.sizes, static_cast<std::size_t>(std::count(r.begin(), r.end(), '*')));
    // One entry of facts per row, whatever else has emptied the rows.
    auto& facts = form.lstSearchFacts;
    while (facts.count() > form.lstSearch.count()) facts.remove(facts.count() - 1);
    while (facts.count() < form.lstSearch.count()) facts.add({});
    int rows = 0;
    auto addRow = [&](const std::string& item, std::size_t k) {
        if (++rows > core::listedRowsMax) {
            if (rows == core::listedRowsMax + 1) {
                core::tellOverstep(ctx_, slot, core::Overstep::ManyResults,
                                   "found more than " + std::to_string(core::listedRowsMax) +
                                       " files; the rest were ignored.");
            }
            return;
        }
        const std::string& answered = searchAnswered(item);
        form.lstSearch.add(item + "\t" + an + "\t" + reachAt);
        form.lstSearchIP.add(reachAt);
        form.lstSearchFor.add(answered);
        facts.add(k >= 1 && k <= sizes.size() ? sizes[k - 1] : std::string());
        if (answered == form.searchedFor.get()) form.searchResults = form.searchResults + 1;
    };
    // Each item as cutResult would give it, read from a moving start: cutting them off the
    // front would move the rest of the list once per item.
    std::size_t at = 0, k = 0;
    for (auto star = r.find('*'); star != std::string::npos; star = r.find('*', at), ++k) {
        const std::string item = r.substr(at, star - at);
        if (item != resultHead) addRow(item, k);
        at = star + 1;
    }
    addRow(r.substr(at), k);
    const int last = form.lstSearch.count() - 1;
    form.lstSearch.select(last);
    form.lstSearchIP.select(last);
}

}  // namespace qb::sharing
