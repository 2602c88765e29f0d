#include "core/connections.h"

#include "core/contacts.h"
#include "core/int16.h"
#include "core/peers.h"
#include "core/wire.h"
#include "sharing/transfers.h"

namespace qb::core {

using platform::kStateClosed;
using platform::kStateConnected;

void Connections::forget(int slot) {
    ctx_.transport.reset(slot);
    // Transfer files of a connection that has gone can never complete.
    if (ctx_.transfers) ctx_.transfers->slotClosed(slot);
}

Connections::Life& Connections::life(int slot) {
    while (static_cast<int>(lives_.size()) <= slot) lives_.emplace_back();
    return lives_[static_cast<std::size_t>(slot)];
}

void Connections::renew(int slot) {
    Life& l = life(slot);
    l.connection = ++lastConnection_;
    l.identified = false;
}

void Connections::identified(int slot) { life(slot).identified = true; }
bool Connections::isIdentified(int slot) { return life(slot).identified; }

bool Connections::openListener() {
    auto& st = ctx_.st;
    auto& listener = *st.Winsock1.at(0);
    listener.onConnectionRequest = [this](platform::RequestId id) { onConnectionRequest(id); };
    listener.close();
    listener.setLocalPort(st.connectionPort);
    return listener.listen();
}

void Connections::closeAll() {
    auto& st = ctx_.st;
    for (int s = 0; s <= st.slotCount; ++s) {
        st.Winsock1.at(static_cast<std::size_t>(s))->close();
        if (s > 0) forget(s);
    }
}

void Connections::createSlot() {
    auto& st = ctx_.st;
    st.slotCount = checked16(st.slotCount + 1L);
    st.Winsock1.push_back(ctx_.services.network.createSocket());
    st.lstNodes_nodes.emplace_back();
    for (int i = 0; i < 4; ++i) st.lstNodes.emplace_back();
    const int slot = st.slotCount;
    auto& sock = *st.Winsock1.back();
    sock.onClose = [this, slot] { onPeerClose(slot); };
    ctx_.transport.attach(slot);
}

int Connections::chooseSlot() {
    auto& st = ctx_.st;
    for (int s = 1; s <= st.slotCount; ++s) {
        // A slot whose check has not run yet stays taken: its count is still to be settled.
        if (st.slotState(s) == kStateClosed && !life(s).checkPending) return s;
    }
    if (st.slotCount >= slotCountMax) return 0;
    createSlot();
    return st.slotCount;
}

int Connections::isAlreadyConnected(const std::string& address) const {
    const auto& st = ctx_.st;
    if (address == ctx_.form.txtLocalIP.get()) return -1;
    if (st.openCount != 0) {
        for (int s = 1; s <= st.slotCount; ++s) {
            auto& sock = *st.Winsock1[static_cast<std::size_t>(s)];
            if (sock.state() != kStateClosed && address == sock.remoteHostIP()) return -1;
        }
    }
    return 0;
}

void Connections::showConnectionCount() {
    ctx_.view.setPanel(2, "Connections open: " + dec(ctx_.st.openCount));
}

void Connections::cmdConnect_Click(const std::string& connectionIP) {
    auto& st = ctx_.st;
    const std::string a = connectionIP;
    if (a.empty()) return;
    if (isAlreadyConnected(a) == -1) {
        ctx_.view.messageBox("You are already connected to this node.");
        ctx_.view.focusSend();
        return;
    }
    ctx_.view.appendTranscriptLine("Connecting to IP " + a + ".");
    int slot = 0;
    try {
        slot = chooseSlot();
        if (slot == 0) throw RangeError("no slot left");
        auto& sock = *st.Winsock1[static_cast<std::size_t>(slot)];
        sock.close();
        forget(slot);
        renew(slot);
        sock.setLocalPort(0);
        if (!sock.connect(a, st.connectionPort)) throw RangeError("connect refused at once");
        st.openCount = checked16(st.openCount + 1L);
        life(slot).counted = true;
        showConnectionCount();
        startCheck(slot);
        ctx_.view.showChatPage();
    } catch (const RangeError&) {
        ctx_.view.appendTranscriptLine("Failed to connect.");
        if (slot != 0) st.Winsock1[static_cast<std::size_t>(slot)]->close();
    }
}

void Connections::onConnectionRequest(platform::RequestId id) {
    auto& st = ctx_.st;
    int slot = 0;
    try {
        slot = chooseSlot();
    } catch (const RangeError&) {
        slot = 0;
    }
    // Beyond the last slot number the request is not taken, and the platform refuses it.
    if (slot == 0) return;
    auto& sock = *st.Winsock1[static_cast<std::size_t>(slot)];
    forget(slot);
    renew(slot);
    sock.setLocalPort(0);
    if (!sock.accept(id)) return;
    ctx_.form.cmdSendEnabled = true;
    ctx_.view.appendTranscriptLine("Connection with " + sock.remoteHostIP() + " made.");
    ctx_.view.focusSend();
    if (st.openCount >= kInt16Max) {
        sock.close();
        return;
    }
    st.openCount += 1;
    life(slot).counted = true;
    showConnectionCount();
    startCheck(slot);
}

void Connections::startCheck(int slot) {
    Life& l = life(slot);
    if (!l.check) {
        l.check = ctx_.services.timers.createTimer();
        l.check->onTimeout = [this, slot] { onCheck(slot); };
    }
    ctx_.st.pendingSlot = slot;
    l.checkPending = true;
    l.check->start(connectionCheckMs);
}

void Connections::onCheck(int slot) {
    auto& st = ctx_.st;
    auto& form = ctx_.form;
    Life& l = life(slot);
    l.checkPending = false;
    st.pendingSlot = slot;
    if (st.slotState(slot) == kStateConnected) {
        if (closeIfSelf(slot)) return;
        ctx_.contacts->sendMyInfo(slot);
        form.cmdSendEnabled = true;
        form.cmdDropEnabled = true;
        form.txtNameEnabled = false;
        ctx_.view.focusSend();
        return;
    }
    st.failLineStart = static_cast<long>(form.txtOutput.text().size());
    ctx_.view.redTranscriptLine("Connection " + dec(slot) + " Failed.");
    if (l.counted) {
        l.counted = false;
        st.openCount -= 1;
    }
    showConnectionCount();
    ctx_.view.focusSend();
    st.Winsock1[static_cast<std::size_t>(slot)]->close();
    forget(slot);
}

void Connections::countDown() {
    auto& st = ctx_.st;
    st.openCount -= 1;
    showConnectionCount();
    if (st.openCount == 0) {
        ctx_.form.cmdSendEnabled = false;
        ctx_.form.cmdDropEnabled = false;
        ctx_.form.txtNameEnabled = true;
    }
}

void Connections::cancelCheck(Life& l) {
    if (l.check) l.check->stop();
    l.checkPending = false;
}

void Connections::takeBackCount(Life& l) {
    if (!l.counted) return;
    l.counted = false;
    countDown();
}

void Connections::freeSlot(int slot) {
    Life& l = life(slot);
    cancelCheck(l);
    l.identified = false;
    ctx_.st.Winsock1[static_cast<std::size_t>(slot)]->close();
    forget(slot);
}

int Connections::selfPartner(int slot) const {
    const auto& st = ctx_.st;
    const auto ends = st.Winsock1.at(static_cast<std::size_t>(slot))->endpoints();
    if (ends.localPort == 0 || ends.remotePort == 0) return 0;
    // One connection seen from its other end: the same two ends, the other way round.
    const platform::Endpoints reversed{ends.remoteAddress, ends.remotePort, ends.localAddress,
                                       ends.localPort};
    for (int s = 1; s <= st.slotCount; ++s) {
        if (s != slot && st.Winsock1[static_cast<std::size_t>(s)]->endpoints() == reversed)
            return s;
    }
    return 0;
}

bool Connections::closeIfSelf(int slot) {
    const int other = selfPartner(slot);
    if (other == 0) return false;
    for (const int s : {slot, other}) {
        freeSlot(s);
        takeBackCount(life(s));
    }
    ctx_.view.appendTranscriptLine("That address is this node itself; nothing to connect to.");
    ctx_.view.focusSend();
    return true;
}

void Connections::laneBroken(int slot, const std::string& what) {
    auto& sock = *ctx_.st.Winsock1.at(static_cast<std::size_t>(slot));
    ctx_.view.appendTranscriptLine("The connection with " + sock.remoteHostIP() + " sent " + what +
                                   " on the lane; closing it.");
    onPeerClose(slot);
}

void Connections::onPeerClose(int slot) {
    auto& st = ctx_.st;
    // What the peer sent just before it went is still its message.
    ctx_.transport.flush(slot);
    st.loadSlotRecord(slot - 1);
    const std::string name = st.curName;
    const std::string ip = st.curIP;
    ctx_.view.appendTranscriptLine(name + " Disconnected.");
    ctx_.view.focusSend();
    Life& l = life(slot);
    const bool checkPending = l.checkPending;
    st.Winsock1[static_cast<std::size_t>(slot)]->close();
    forget(slot);

    // Whether the peer introduced itself is known from its connection, not from its name:
    // an empty name is a name too, and its entry would otherwise stay in the tree.
    const bool known = l.identified;
    l.identified = false;
    if (!known || !ctx_.form.tvwConnects.remove(name + ip)) {
        ctx_.view.appendTranscriptLine("Someone might be scanning your connection port.");
        ctx_.view.focusSend();
        // A peer that never identified itself still held a count and a slot. While its check
        // is pending, the check takes the count back; otherwise it is taken back here.
        if (!checkPending && l.counted) {
            l.counted = false;
            if (known) {
                ctx_.peers->clearSubNodes(slot);
                st.lstNodes[static_cast<std::size_t>(4 * (slot - 1))].clear();
            }
            countDown();
            if (known) ctx_.contacts->sendContactListToOthers(slot);
        }
        return;
    }
    // The close settles this connection's count: its check, if still to come, has nothing left.
    cancelCheck(l);
    ctx_.peers->clearSubNodes(slot);
    ctx_.view.addLogLine(ctx_.form.ChkIPs, name + " disconnected.");
    ctx_.view.addTimeLogLine();
    ctx_.view.focusSend();
    st.lstNodes[static_cast<std::size_t>(4 * (slot - 1))].clear();
    takeBackCount(l);
    ctx_.view.showChatPage();
    ctx_.contacts->sendContactListToOthers(slot);
}

void Connections::cmdDrop_Click() { dropFrom(0, false); }

void Connections::dropFrom(int row, bool matched) {
    auto& st = ctx_.st;
    const TreeEntry* sel = ctx_.form.tvwConnects.selected();
    for (int k = row; k < st.slotCount; ++k) {
        st.loadSlotRecord(k);
        if (!sel || sel->text != st.curName) continue;
        const std::string name = st.curName;
        const std::string ip = st.curIP;
        const unsigned long connection = life(k + 1).connection;
        ctx_.view.question("Disconnect from " + boxedForeignText(name) + "?",
                           [this, k, name, ip, connection](bool yes) {
                               dropAnswered(k, name, ip, connection, yes);
                           });
        return;
    }
    if (!matched) ctx_.view.messageBox("You must first select who you want to drop.");
}

void Connections::dropAnswered(int row, const std::string& name, const std::string& ip,
                               unsigned long connection, bool yes) {
    auto& st = ctx_.st;
    if (!yes) {
        dropFrom(row + 1, true);
        return;
    }
    // The peer may have gone while the question was open, and its slot may hold another
    // connection now, even one from the same peer: act only on the one asked about.
    const int slot = row + 1;
    if (st.slotState(slot) == kStateClosed || life(slot).connection != connection) return;
    st.loadSlotRecord(row);
    if (st.curName != name || st.curIP != ip) return;
    drop(row);
}

void Connections::drop(int row) {
    auto& st = ctx_.st;
    const int slot = row + 1;
    st.loadSlotRecord(row);
    const std::string name = st.curName;
    ctx_.form.tvwConnects.remove(st.curName + st.curIP);
    freeSlot(slot);
    st.lstNodes[static_cast<std::size_t>(4 * row)].clear();
    takeBackCount(life(slot));
    ctx_.view.appendTranscriptLine(name + " was dropped.");
    ctx_.view.focusSend();
    ctx_.view.addLogLine(ctx_.form.ChkIPs, name + " was dropped.");
    ctx_.view.addTimeLogLine();
    ctx_.peers->clearSubNodes(slot);
    ctx_.contacts->sendContactListToOthers(slot);
}

}  // namespace qb::core
