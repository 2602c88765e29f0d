#include "core/contacts.h"

#include "core/bounds.h"
#include "core/connections.h"
#include "core/int16.h"

namespace qb::core {

Contacts::Contacts(Context& ctx) : ctx_(ctx) {
    ctx_.form.txtName.onChange([this](const std::string& t) { nameRule(t); });
    // The introduction went on the plain wire, in the code page; when that could not hold it,
    // it goes again on the lane, whole, and the peer takes the name and contacts from it.
    ctx_.transport.onSwitchedOut([this](int s) {
        const std::string again = myInfo(s);
        if (!ctx_.st.codePage.holds(again)) ctx_.transport.sendToSlot(s, again);
    });
}

void Contacts::nameRule(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) return;
    ctx_.view.messageBox("Your name can not include a comma.");
    ctx_.form.txtName = text.substr(0, comma);
}

std::string Contacts::contactList(int t) {
    auto& st = ctx_.st;
    if (st.openCount <= 1) return "0,null";
    st.loadSlotRecord(t - 1);
    const std::string target = st.curName + st.curIP;
    // The count is that of the triples that follow: a peer that has not introduced itself yet
    // (an empty name) has nothing to tell, and the receiver reads exactly count triples.
    std::string triples;
    int n = 0;
    for (int s = 1; s <= st.slotCount; ++s) {
        if (st.slotState(s) == platform::kStateClosed) continue;
        st.loadSlotRecord(s - 1);
        if (st.curName.empty() || st.curName + st.curIP == target) continue;
        triples += "," + st.curName + "," + st.curIP + "," + st.curShare;
        ++n;
    }
    return dec(n) + triples + ",null";
}

std::string Contacts::myInfo(int t) {
    const auto& form = ctx_.form;
    return "myInfo," + form.txtName.get() + "," + form.txtLocalIP.get() + "," +
           (form.optShare.get() == 0 ? "yes" : "no") + "," + contactList(t);
}

void Contacts::sendMyInfo(int t) { ctx_.transport.sendToSlot(t, myInfo(t)); }

void Contacts::sendContactList(int t) {
    ctx_.transport.sendToSlot(t, "listOfContacts," + contactList(t));
}

void Contacts::sendContactListToOthers(int leaveOut) {
    auto& st = ctx_.st;
    for (int s = 1; s <= st.slotCount; ++s) {
        if (st.slotState(s) != platform::kStateClosed && s != leaveOut) gather(s);
    }
}

void Contacts::welcomeAnswered(int slot) {
    if (ctx_.connections->isIdentified(slot)) {
        sendContactListToOthers(slot);
        return;
    }
    const auto s = static_cast<std::size_t>(slot);
    if (answeredEarly_.size() <= s) answeredEarly_.resize(s + 1);
    answeredEarly_[s] = ctx_.transport.connection(slot);
}

void Contacts::introduced(int slot) {
    const auto s = static_cast<std::size_t>(slot);
    if (s >= answeredEarly_.size() || answeredEarly_[s] != ctx_.transport.connection(slot)) return;
    answeredEarly_[s].reset();
    sendContactListToOthers(slot);
}

void Contacts::gather(int slot) {
    while (static_cast<int>(gathered_.size()) <= slot) {
        const int s = static_cast<int>(gathered_.size());
        Gathered g;
        g.timer = ctx_.services.timers.createTimer();
        g.timer->onTimeout = [this, s] {
            Gathered& now = gathered_[static_cast<std::size_t>(s)];
            // The list is built now, from the connections as they are; a slot closed or
            // taken by another connection meanwhile gets none.
            if (!now.more || ctx_.st.slotState(s) == platform::kStateClosed ||
                ctx_.transport.connection(s) != now.connection)
                return;
            now.more = false;
            sendContactList(s);
            now.timer->start(contactListGatherMs);
        };
        gathered_.push_back(std::move(g));
    }
    Gathered& g = gathered_[static_cast<std::size_t>(slot)];
    const unsigned connection = ctx_.transport.connection(slot);
    if (g.timer->isActive() && g.connection == connection) {
        g.more = true;
        return;
    }
    // A change after a quiet time goes out at once: held back, the list could reach a
    // receiver that was stopped for a while right behind a chat line, and be read as its end.
    g.connection = connection;
    g.more = false;
    sendContactList(slot);
    g.timer->start(contactListGatherMs);
}

}  // namespace qb::core
