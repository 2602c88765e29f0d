#include "core/peers.h"

#include <algorithm>

#include "core/bounds.h"
#include "core/connections.h"
#include "core/contacts.h"
#include "core/dispatcher.h"
#include "core/fields.h"
#include "core/int16.h"
#include "core/lane.h"
#include "core/wire.h"

namespace qb::core {

Peers::Peers(Context& ctx, Dispatcher& d, Connections& connections, Contacts& contacts)
    : ctx_(ctx), connections_(connections), contacts_(contacts) {
    connections_.onEnding([this](int s) { announce(s); });
    connections_.onPeerGone([this](int s) { clearSubNodes(s); });
    d.handle("myInfo", [this](int s, std::string r) { myInfo(s, std::move(r)); });
    d.handle("requestContacts", [this](int s, std::string r) { requestContacts(s, std::move(r)); });
    d.handle("listOfContacts", [this](int s, std::string r) { listOfContacts(s, std::move(r)); });
}

void Peers::myInfo(int slot, std::string r) {
    auto& st = ctx_.st;
    // A node introduces itself once per connection and its name is locked meanwhile; a second
    // introduction would leave the first one's tree entry behind for good. On the lane it says
    // it once more, in UTF-8, as its first introduction could not.
    if (connections_.isIdentified(slot)) {
        if (ctx_.transport.laneIn(slot) && firstRestatement(slot)) restated(slot, std::move(r));
        announce(slot);
        return;
    }
    // Sent by this node itself, when its own check ran before its listener took the other end.
    if (connections_.closeIfSelf(slot)) return;
    std::string name, share;
    if (!introduction(slot, r, name, share)) return;
    auto& sock = *st.Winsock1.at(static_cast<std::size_t>(slot));
    // The address we keep is the one we see, whatever the peer believes its own to be.
    st.curName = name;
    st.curIP = sock.remoteHostIP();
    st.curShare = share;
    st.curSlot = dec(slot);

    const auto row = static_cast<std::size_t>(4 * (slot - 1));
    st.lstNodes[row] = st.curName;
    st.lstNodes[row + 1] = st.curIP;
    st.lstNodes[row + 2] = st.curSlot;
    st.lstNodes[row + 3] = st.curShare;

    auto& tree = ctx_.form.tvwConnects;
    const std::string key = st.curName + st.curIP;
    tree.add("", key, st.curName, "fileClosed", "fileOpen");
    connections_.identified(slot);
    tree.select(key);
    tree.expand(key);

    const std::string peerName = st.curName;
    const std::string peerIP = st.curIP;
    if (r != "0") addSubNodes(slot, r);
    contacts_.introduced(slot);

    // A "?" may stand for a character the peer's code page could not hold. A peer on the lane
    // says its name again, whole, in its first frame: the connection is told with that name.
    if (ctx_.transport.offersLane() && peerName.find('?') != std::string::npos)
        wait(slot);
    else
        sayConnected(peerName, peerIP);
    ctx_.form.cmdDropEnabled = true;
    ctx_.transport.sendWelcome(slot);
}

void Peers::wait(int slot) {
    const auto s = static_cast<std::size_t>(slot);
    while (waiting_.size() <= s) {
        Waiting w;
        w.timer = ctx_.services.timers.createTimer();
        const int at = static_cast<int>(waiting_.size());
        // A peer that says nothing more, and a lane that is slow to come, wait no longer.
        w.timer->onTimeout = [this, at] { announce(at); };
        waiting_.push_back(std::move(w));
    }
    waiting_[s].connection = ctx_.transport.connection(slot);
    waiting_[s].timer->start(nameWaitMs);
}

void Peers::sayConnected(const std::string& name, const std::string& ip) {
    ctx_.view.addLogLine(ctx_.form.ChkIPs, name + "(" + ip + ") Connected.");
    ctx_.view.addTimeLogLine();
    ctx_.view.appendTranscriptLine(name + " is Connected");
    ctx_.view.offerFocusSend();
}

void Peers::announce(int slot) {
    const auto s = static_cast<std::size_t>(slot);
    if (s >= waiting_.size() || waiting_[s].connection == 0) return;
    Waiting& w = waiting_[s];
    const bool current = w.connection == ctx_.transport.connection(slot);
    w.connection = 0;
    w.timer->stop();
    if (!current) return;
    auto& st = ctx_.st;
    st.loadSlotRecord(slot - 1);
    sayConnected(st.curName, st.curIP);
}

void Peers::heard(int slot, std::string_view message) {
    const auto s = static_cast<std::size_t>(slot);
    if (s >= waiting_.size() || waiting_[s].connection == 0) return;
    // Its introductions are the myInfo handler's; its first offer means the lane is coming.
    if (message.starts_with("myInfo,")) return;
    if (laneOfferVersion(message) != 0 && !ctx_.transport.laneIn(slot)) return;
    announce(slot);
}

bool Peers::firstRestatement(int slot) {
    const auto s = static_cast<std::size_t>(slot);
    if (restated_.size() <= s) restated_.resize(s + 1, 0);
    const unsigned connection = ctx_.transport.connection(slot);
    if (restated_[s] == connection) return false;
    restated_[s] = connection;
    return true;
}

bool Peers::introduction(int slot, std::string& r, std::string& name, std::string& share) {
    auto& errors = ctx_.boxes();
    std::string ownAddress;
    if (!cutString(name, r, errors) || !cutString(ownAddress, r, errors) ||
        !cutString(share, r, errors))
        return false;
    boundField(ctx_, slot, name);
    boundField(ctx_, slot, share);
    return true;
}

void Peers::restated(int slot, std::string r) {
    auto& st = ctx_.st;
    std::string name, share;
    if (!introduction(slot, r, name, share)) return;
    clearSubNodes(slot);
    st.loadSlotRecord(slot - 1);
    auto& tree = ctx_.form.tvwConnects;
    // A name another entry of that address holds already is not taken: the entry stays.
    if (name != st.curName && !tree.contains(name + st.curIP)) {
        // The entry takes the name; its contacts come again below.
        const std::string oldKey = st.curName + st.curIP;
        const bool wasSelected = tree.selectedKey() == oldKey;
        tree.remove(oldKey);
        const auto row = static_cast<std::size_t>(4 * (slot - 1));
        st.lstNodes[row] = name;
        st.lstNodes[row + 3] = share;
        const std::string key = name + st.curIP;
        tree.add("", key, name, "fileClosed", "fileOpen");
        if (wasSelected) tree.select(key);
        tree.expand(key);
        contacts_.sendContactListToOthers(slot);
    }
    if (r != "0") addSubNodes(slot, r);
}

void Peers::requestContacts(int slot, std::string) { contacts_.sendContactList(slot); }

void Peers::listOfContacts(int slot, std::string r) {
    clearSubNodes(slot);
    std::string count;
    if (!cutString(count, r, ctx_.boxes())) return;
    r = count + "," + r;
    const auto n = parseStrict16(count);
    if (!n) return;
    if (*n > 0) addSubNodes(slot, r);
}

void Peers::addSubNodes(int slot, std::string r) {
    auto& st = ctx_.st;
    auto& errors = ctx_.boxes();
    auto& list = st.lstNodes_nodes.at(static_cast<std::size_t>(slot));
    list.clear();
    st.loadSlotRecord(slot - 1);
    const std::string parentKey = st.curName + st.curIP;
    const std::string parentIP = st.curIP;
    // A peer's other connections can tell it about us before its own introduction reaches
    // us; until then it has no entry to hang its contacts on (an empty parent key would make
    // them top-level entries that no close ever removes). Its myInfo brings the list again.
    if (!ctx_.form.tvwConnects.contains(parentKey)) return;
    Fields fields(std::move(r));
    std::string count;
    if (!fields.cut(count, errors)) return;
    const auto total = parseLeading16(count);
    if (!total) return;
    if (*total > listedContactsMax) {
        tellOverstep(ctx_, slot, Overstep::ManyContacts,
                     "listed more than " + std::to_string(listedContactsMax) +
                         " contacts; the rest were ignored.");
    }
    for (int j = 0; j < std::min(*total, listedContactsMax); ++j) {
        std::string name, ip, share;
        // A list shorter than its count: the rest of it is dropped.
        if (!fields.cut(name, errors) || !fields.cut(ip, errors) || !fields.cut(share, errors))
            return;
        boundField(ctx_, slot, name);
        boundField(ctx_, slot, ip);
        boundField(ctx_, slot, share);
        list.push_back(name);
        list.push_back(ip);
        list.push_back(share);
        const char* image = share == "no" ? "fileClosed" : "fileOpen";
        ctx_.form.tvwConnects.add(parentKey, name + ip + parentIP, name, image, image);
    }
}

void Peers::clearSubNodes(int slot) {
    auto& st = ctx_.st;
    auto& list = st.lstNodes_nodes.at(static_cast<std::size_t>(slot));
    if (!list.empty()) {
        st.loadSlotRecord(slot - 1);
        std::vector<std::string> keys;
        for (std::size_t j = 0; j + 2 < list.size(); j += 3)
            keys.push_back(list[j] + list[j + 1] + st.curIP);
        ctx_.form.tvwConnects.removeAll(keys);
    }
    list.clear();
}

void Peers::JoinNode_Click() {
    auto& st = ctx_.st;
    if (st.slotCount == 0) return;
    const TreeEntry* sel = ctx_.form.tvwConnects.selected();
    const TreeEntry* parent = sel ? ctx_.form.tvwConnects.find(sel->parentKey) : nullptr;
    if (!sel || !parent) {
        ctx_.view.messageBox("You must choose a subnode to connect to.");
        return;
    }
    int parentSlot = 0;
    for (int k = 0; k < st.slotCount; ++k) {
        st.loadSlotRecord(k);
        if (st.curName == parent->text) {
            parentSlot = parseStrict16(st.curSlot).value_or(0);
            break;
        }
    }
    if (parentSlot < 0 || parentSlot >= static_cast<int>(st.lstNodes_nodes.size())) return;
    const auto& list = st.lstNodes_nodes[static_cast<std::size_t>(parentSlot)];
    for (std::size_t j = 0; j + 2 < list.size(); j += 3) {
        if (list[j] != sel->text) continue;
        const std::string name = list[j];
        const std::string address = list[j + 1];
        ctx_.view.question("Connect to " + boxedForeignText(name) + "?", [this, address](bool yes) {
            if (yes) connections_.cmdConnect_Click(address);
        });
        return;
    }
}

}  // namespace qb::core
