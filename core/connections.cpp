#include "core/connections.h"

#include <algorithm>
#include <utility>

#include "core/address.h"
#include "core/int16.h"
#include "core/wire.h"

namespace qb::core {

using platform::kStateClosed;
using platform::kStateConnected;
using platform::kStateConnecting;
using platform::SocketFailure;

namespace {

// The end of the line that says why a connect to host and port failed; "" when nothing is
// known beyond the failure itself.
std::string connectFailureWords(SocketFailure failure, int port) {
    switch (failure) {
        case SocketFailure::Refused:
            return " was refused: nothing listens on port " + dec(port) + " there.";
        case SocketFailure::NoRoute:
            return " failed: no route to that address.";
        case SocketFailure::TimedOut:
            return " failed: no answer within the time allowed.";
        case SocketFailure::NameNotFound:
            return " failed: the name was not found.";
        // With no words the caller writes no line about the cause; the red "Failed." line still
        // follows.
        default:
            return {};
    }
}

// The end of the line that says how a connection broke.
std::string brokenWords(SocketFailure failure) {
    switch (failure) {
        case SocketFailure::Reset:
            return " broke: it was reset.";
        case SocketFailure::TimedOut:
            return " broke: the other end stopped answering.";
        case SocketFailure::NoRoute:
            return " broke: the network no longer reaches the other end.";
        // The caller has already found a failure, so the line gets an ending even when the kind is
        // not listed.
        default:
            return " broke.";
    }
}

}  // namespace

void Connections::forget(int slot) {
    Life& l = life(slot);
    stopWaiting(l);
    if (l.deadline) l.deadline->stop();
    ctx_.transport.reset(slot);
    // Transfer files of a connection that has gone can never complete.
    tellClosed(slot, "the connection closed");
}

void Connections::tellClosed(int slot, const std::string& why) {
    for (const auto& h : slotClosed_) h(slot, why);
}

void Connections::tell(const std::vector<std::function<void(int)>>& hs, int slot) {
    for (const auto& h : hs) h(slot);
}

// Records are made on demand up to the slot asked for. Index 0 is made too, so that the index
// equals the slot number.
Connections::Life& Connections::life(int slot) {
    while (static_cast<int>(lives_.size()) <= slot) lives_.emplace_back();
    return lives_[static_cast<std::size_t>(slot)];
}

void Connections::renew(int slot) {
    Life& l = life(slot);
    // A new number for each use of the slot lets an answer that comes late, as in dropAnswered,
    // tell this connection from an earlier one in the same slot.
    l.connection = ++lastConnection_;
    l.identified = false;
    l.target.clear();
    l.targetPort = 0;
    l.otherPort = 0;
}

void Connections::identified(int slot) {
    Life& l = life(slot);
    l.identified = true;
    stopWaiting(l);
    if (l.deadline) l.deadline->stop();
    tell(identified_, slot);
}

int Connections::introducedAt(const std::string& host, int port) {
    const auto& st = ctx_.st;
    for (int s = 1; s <= st.slotCount; ++s) {
        const auto& sock = *st.Winsock1[static_cast<std::size_t>(s)];
        if (sock.state() == kStateClosed || !life(s).identified || sock.remoteHostIP() != host)
            continue;
        if (port == st.connectionPort || sock.endpoints().remotePort == port) return s;
    }
    return 0;
}

void Connections::stopWaiting(Life& l) {
    // An empty waitingFrom means nothing is owed. Clearing it below makes a second call harmless,
    // so admission's number goes down once for each waiting().
    if (l.waitingFrom.empty()) return;
    admission_.done(l.waitingFrom);
    l.waitingFrom.clear();
}
bool Connections::isIdentified(int slot) { return life(slot).identified; }

bool Connections::openListener() {
    auto& st = ctx_.st;
    auto& listener = *st.Winsock1.at(0);
    // The handlers are set before listen(), so that the first request already finds them. Closing
    // first lets a listener that is open already move to the current connectionPort.
    listener.onConnectionRequest = [this](platform::RequestId id) { onConnectionRequest(id); };
    listener.onAcceptFailed = [this] { onAcceptFailed(); };
    listener.close();
    listener.setLocalPort(st.connectionPort);
    return listener.listen();
}

void Connections::closeAll() {
    auto& st = ctx_.st;
    for (int s = 0; s <= st.slotCount; ++s) {
        st.Winsock1.at(static_cast<std::size_t>(s))->close();
        // Slot 0 is the listener, which has no peer state to forget.
        if (s > 0) forget(s);
    }
}

void Connections::createSlot() {
    auto& st = ctx_.st;
    // The slot number, the socket, the tree node and the four cells grow together. Slot n thus has
    // its socket at n and its cells from 4 * (n - 1); a slot added without one of them would shift
    // the later ones.
    st.slotCount = checked16(st.slotCount + 1L);
    st.Winsock1.push_back(ctx_.services.network.createSocket());
    st.lstNodes_nodes.emplace_back();
    for (int i = 0; i < 4; ++i) st.lstNodes.emplace_back();
    const int slot = st.slotCount;
    auto& sock = *st.Winsock1.back();
    sock.onClose = [this, slot] { onPeerClose(slot); };
    ctx_.transport.attach(slot);
}

// Reuses the lowest free slot before making a new one. 0 means that no slot is left, which cannot
// be mistaken for a peer's slot since 0 is the listener.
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

// Gives -1 for yes and 0 for no. The node's own address counts as connected, and ports are not
// compared.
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

// Compares the remote port as well, so a second node at the same address on another port can still
// be reached.
bool Connections::isConnectedTo(const std::string& host, int port) const {
    const auto& st = ctx_.st;
    for (int s = 1; s <= st.slotCount; ++s) {
        const auto& sock = *st.Winsock1[static_cast<std::size_t>(s)];
        if (sock.state() != kStateClosed && sock.remoteHostIP() == host &&
            sock.endpoints().remotePort == port)
            return true;
    }
    return false;
}

void Connections::showConnectionCount() {
    ctx_.view.setPanel(2, "Connections open: " + dec(ctx_.st.openCount));
}

void Connections::cmdConnect_Click(const std::string& connectionIP) {
    auto& st = ctx_.st;
    const std::string a = connectionIP;
    if (a.empty()) return;
    // "address:port" reaches a node on another port; a plain address uses this node's own.
    const ConnectTarget target = splitConnectTarget(a);
    const bool otherPort = target.port && *target.port != st.connectionPort;
    const int port = target.port.value_or(st.connectionPort);
    if (otherPort ? isConnectedTo(target.host, port) : isAlreadyConnected(target.host) == -1) {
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
        life(slot).target = target.host;
        life(slot).targetPort = port;
        if (otherPort) life(slot).otherPort = port;
        sock.setLocalPort(0);
        ctx_.transport.openedTo(slot, target.host + ":" + std::to_string(port));
        if (!sock.connect(target.host, port)) throw RangeError("connect refused at once");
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

void Connections::onAcceptFailed() {
    // Said once until an accept succeeds again, so a run of failed accepts does not fill the
    // transcript.
    if (fullSaid_) return;
    fullSaid_ = true;
    ctx_.view.appendTranscriptLine("The node is full: new connections are refused for now.");
}

void Connections::onConnectionRequest(platform::RequestId id) {
    auto& st = ctx_.st;
    // A refused request is left untaken, and the platform closes it: no slot, no line.
    const std::string from = st.Winsock1.at(0)->requestIP(id);
    if (!from.empty() && !admission_.admit(from, ctx_.services.clock.nowMs())) return;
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
    fullSaid_ = false;
    ctx_.form.cmdSendEnabled = true;
    ctx_.view.appendTranscriptLine("Connection with " + sock.remoteHostIP() + " made.");
    ctx_.view.offerFocusSend();
    if (st.openCount >= kInt16Max) {
        sock.close();
        return;
    }
    st.openCount += 1;
    life(slot).counted = true;
    if (!from.empty()) {
        life(slot).waitingFrom = from;
        admission_.waiting(from);
    }
    showConnectionCount();
    startCheck(slot);
}

// Starts the wait after which onCheck judges the connection. The slot's timer is made once and
// used again by later connections. The due time is noted as well, so that deferCheck can keep to
// it after the slot has been given up.
void Connections::startCheck(int slot) {
    Life& l = life(slot);
    if (!l.check) {
        l.check = ctx_.services.timers.createTimer();
        l.check->onTimeout = [this, slot] { onCheck(slot); };
    }
    ctx_.st.pendingSlot = slot;
    l.checkPending = true;
    l.checkDueMs = ctx_.services.clock.nowMs() + connectionCheckMs;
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
        tell(checked_, slot);
        form.cmdSendEnabled = true;
        form.cmdDropEnabled = true;
        form.txtNameEnabled = false;
        focusStep(byUser(slot));
        if (!l.identified) startDeadline(slot);
        return;
    }
    sayWhyNotConnected(slot);
    closeUnanswered(slot, byUser(slot));
}

bool Connections::byUser(int slot) { return !life(slot).target.empty(); }

void Connections::focusStep(bool user) {
    // The check of a connection the user asked for ends the user's connect; what a peer
    // caused comes while the user may be typing elsewhere.
    if (user)
        ctx_.view.focusSend();
    else
        ctx_.view.offerFocusSend();
}

void Connections::sayWhyNotConnected(int slot) {
    const Life& l = life(slot);
    // Only a connect made here has a target; for an accepted connection there is no attempt to
    // explain.
    if (l.target.empty()) return;
    const auto& sock = *ctx_.st.Winsock1[static_cast<std::size_t>(slot)];
    SocketFailure failure = sock.lastFailure();
    // Still on its way: the address has not answered in the time the check allows.
    if (failure == SocketFailure::None && sock.state() == kStateConnecting)
        failure = SocketFailure::TimedOut;
    const std::string words = connectFailureWords(failure, l.targetPort);
    if (!words.empty()) ctx_.view.appendTranscriptLine("The connection to " + l.target + words);
}

void Connections::startDeadline(int slot) {
    Life& l = life(slot);
    if (!l.deadline) {
        l.deadline = ctx_.services.timers.createTimer();
        l.deadline->onTimeout = [this, slot] { onDeadline(slot); };
    }
    l.deadline->start(introductionWaitMs);
}

void Connections::onDeadline(int slot) {
    Life& l = life(slot);
    if (l.identified || ctx_.st.slotState(slot) == kStateClosed) return;
    // A peer's silence, long after anything the user did.
    closeUnanswered(slot, false);
}

void Connections::sayCheckFailed(int slot, bool counted, bool user) {
    auto& st = ctx_.st;
    st.failLineStart = static_cast<long>(ctx_.form.txtOutput.text().size());
    ctx_.view.redTranscriptLine("Connection " + dec(slot) + " Failed.");
    if (counted) st.openCount -= 1;
    showConnectionCount();
    focusStep(user);
}

void Connections::closeUnanswered(int slot, bool user) {
    Life& l = life(slot);
    sayCheckFailed(slot, std::exchange(l.counted, false), user);
    ctx_.st.Winsock1[static_cast<std::size_t>(slot)]->close();
    forget(slot);
}

// Moves a pending check from its slot to a queue, so that the slot can be taken at once while the
// failure line and the count still come at the due time.
void Connections::deferCheck(int slot) {
    Life& l = life(slot);
    // The entry is copied first, since the next two lines clear what it records. From here the
    // queue owes the count, not the slot.
    deferred_.push_back({slot, l.checkDueMs, l.counted});
    cancelCheck(l);
    l.counted = false;
    if (!deferredTimer_) {
        deferredTimer_ = ctx_.services.timers.createTimer();
        deferredTimer_->onTimeout = [this] { onDeferredCheck(); };
    }
    // The timer runs for the front entry. With others already queued it has been started, and
    // onDeferredCheck sets it again for the next one. A due time already past gives a wait of 0,
    // not a negative one.
    if (deferred_.size() == 1) {
        const auto waitMs = l.checkDueMs - ctx_.services.clock.nowMs();
        deferredTimer_->start(static_cast<int>(std::max<std::int64_t>(waitMs, 0)));
    }
}

void Connections::onDeferredCheck() {
    auto& st = ctx_.st;
    const std::int64_t nowMs = ctx_.services.clock.nowMs();
    while (!deferred_.empty() && deferred_.front().dueMs <= nowMs) {
        const DeferredCheck c = deferred_.front();
        deferred_.pop_front();
        // What the check says of a connection that is not there; the slot may hold another.
        st.pendingSlot = c.slot;
        sayCheckFailed(c.slot, c.counted, false);
    }
    if (!deferred_.empty())
        deferredTimer_->start(static_cast<int>(deferred_.front().dueMs - nowMs));
}

void Connections::countDown() {
    auto& st = ctx_.st;
    st.openCount -= 1;
    showConnectionCount();
    // With no connection left there is nobody to send to or drop, and the name may be edited
    // again.
    if (st.openCount == 0) {
        ctx_.form.cmdSendEnabled = false;
        ctx_.form.cmdDropEnabled = false;
        ctx_.form.txtNameEnabled = true;
    }
}

void Connections::cancelCheck(Life& l) {
    if (l.check) l.check->stop();
    // The flag must go with the timer, because chooseSlot passes over a slot whose check is
    // pending.
    l.checkPending = false;
}

void Connections::takeBackCount(Life& l) {
    // Without this test, a connection already settled by another path would be subtracted twice.
    if (!l.counted) return;
    l.counted = false;
    countDown();
}

// Ends the slot's check and connection but leaves its count, so callers follow it with
// takeBackCount.
void Connections::freeSlot(int slot) {
    Life& l = life(slot);
    cancelCheck(l);
    l.identified = false;
    ctx_.st.Winsock1[static_cast<std::size_t>(slot)]->close();
    forget(slot);
}

// Finds the slot that holds the other end of the same connection, or 0. A node that connects to
// itself fills two slots: if slot 2 goes from port 50000 to port 5000, slot 3 goes from 5000 to
// 50000 between the same addresses.
int Connections::selfPartner(int slot) const {
    const auto& st = ctx_.st;
    const auto ends = st.Winsock1.at(static_cast<std::size_t>(slot))->endpoints();
    // A port of 0 means an end is not known, and two such slots could otherwise pass for a pair.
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
    // Both ends took a slot and a count of their own, so both are released.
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
    // The address is written before onPeerClose closes the socket.
    ctx_.view.appendTranscriptLine("The connection with " + sock.remoteHostIP() + " sent " + what +
                                   " on the lane; closing it.");
    onPeerClose(slot);
}

void Connections::closeSaying(int slot, const std::string& line) {
    ctx_.view.appendTranscriptLine(line);
    onPeerClose(slot);
}

void Connections::onPeerClose(int slot) {
    auto& st = ctx_.st;
    // What the peer sent just before it went is still its message.
    ctx_.transport.flush(slot);
    tell(ending_, slot);
    st.loadSlotRecord(slot - 1);
    const std::string name = st.curName;
    const std::string ip = st.curIP;
    auto& sock = *st.Winsock1[static_cast<std::size_t>(slot)];
    // A connection that broke (a reset, a network gone) ends as a peer's close does; the line
    // before says which it was.
    const SocketFailure failure = sock.lastFailure();
    if (failure != SocketFailure::None)
        ctx_.view.appendTranscriptLine("The connection with " + sock.remoteHostIP() +
                                       brokenWords(failure));
    ctx_.view.appendTranscriptLine(name + " Disconnected.");
    ctx_.view.offerFocusSend();
    Life& l = life(slot);
    const bool checkPending = l.checkPending;
    sock.close();
    tellClosed(slot, failure == SocketFailure::None ? "the peer left" : "the connection broke");
    forget(slot);

    // Whether the peer introduced itself is known from its connection, not from its name:
    // an empty name is a name too, and its entry would otherwise stay in the tree.
    const bool known = l.identified;
    l.identified = false;
    if (!known || !ctx_.form.tvwConnects.remove(name + ip)) {
        ctx_.view.appendTranscriptLine("Someone might be scanning your connection port.");
        ctx_.view.offerFocusSend();
        // A peer that never identified itself still held a count and a slot. While its check
        // is pending, the check takes the count back, without the slot, which is free at once
        // (a crowd connecting and closing would otherwise hold a slot each until its check);
        // otherwise the count is taken back here.
        if (checkPending) deferCheck(slot);
        if (!checkPending && l.counted) {
            l.counted = false;
            if (known) {
                tell(peerGone_, slot);
                st.lstNodes[static_cast<std::size_t>(4 * (slot - 1))].clear();
            }
            countDown();
            if (known) tell(peerLeft_, slot);
        }
        return;
    }
    // The close settles this connection's count: its check, if still to come, has nothing left.
    cancelCheck(l);
    tell(peerGone_, slot);
    ctx_.view.addLogLine(ctx_.form.ChkIPs, name + " disconnected.");
    ctx_.view.addTimeLogLine();
    ctx_.view.offerFocusSend();
    st.lstNodes[static_cast<std::size_t>(4 * (slot - 1))].clear();
    takeBackCount(l);
    tell(peerLeft_, slot);
}

void Connections::cmdDrop_Click() { dropFrom(0, false); }

// Asks about the first row from row on whose name is the selected text. Peers can share a name, so
// a No goes on to the next match: with matches in rows 1 and 4, No leads to dropFrom(2, true),
// which asks about row 4.
void Connections::dropFrom(int row, bool matched) {
    auto& st = ctx_.st;
    const TreeEntry* sel = ctx_.form.tvwConnects.selected();
    for (int k = row; k < st.slotCount; ++k) {
        st.loadSlotRecord(k);
        if (!sel || sel->text != st.curName) continue;
        const std::string name = st.curName;
        const std::string ip = st.curIP;
        // Row k belongs to slot k + 1. The number is noted now and compared when the answer comes.
        const unsigned long connection = life(k + 1).connection;
        ctx_.view.question("Disconnect from " + boxedForeignText(name) + "?",
                           [this, k, name, ip, connection](bool yes) {
                               dropAnswered(k, name, ip, connection, yes);
                           });
        return;
    }
    // After a No the search may end without a further match; matched keeps that from being
    // reported as a missing selection.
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
    // The connection is the same, but its peer may have changed its name since the question was
    // put.
    if (st.curName != name || st.curIP != ip) return;
    drop(row);
}

void Connections::drop(int row) {
    auto& st = ctx_.st;
    const int slot = row + 1;
    tell(ending_, slot);
    st.loadSlotRecord(row);
    const std::string name = st.curName;
    ctx_.form.tvwConnects.remove(st.curName + st.curIP);
    tellClosed(slot, "the connection was dropped");
    freeSlot(slot);
    st.lstNodes[static_cast<std::size_t>(4 * row)].clear();
    takeBackCount(life(slot));
    ctx_.view.appendTranscriptLine(name + " was dropped.");
    ctx_.view.focusSend();
    ctx_.view.addLogLine(ctx_.form.ChkIPs, name + " was dropped.");
    ctx_.view.addTimeLogLine();
    tell(peerGone_, slot);
    tell(peerLeft_, slot);
}

}  // namespace qb::core
