/*
 * Turns the transport's security events into lines for the user and, on a refusal, into a closed
 * connection. The constructor hooks the watch into the transport, whose events then arrive at
 * secured, refused, downgrade or the TLS failure line. The words come from the check the transport
 * holds for the slot. For the windows, security joins that check with the pins held by Identity,
 * and markChecked and forget change those pins on the user's order.
 */
#include "identity/lanewatch.h"

#include "core/bounds.h"

namespace qb::identity {

using core::PeerVerdict;
using Refusal = core::Transport::Refusal;

namespace {

// The peer by its name when it has introduced itself; before (its introduction may come
// inside the session), by its address.
std::string peerWords(core::Context& ctx, int slot) {
    // Slots are four rows apart in lstNodes: slot 1 starts at row 0, slot 3 at row 8. For slot 0
    // the unsigned row wraps to a huge number, which the slot test below keeps from use.
    const auto row = static_cast<std::size_t>(4 * (slot - 1));
    const auto& nodes = ctx.st.lstNodes;
    if (slot >= 1 && row < nodes.size() && !nodes[row].empty()) return core::peerLabel(ctx, slot);
    if (ctx.st.slotState(slot) == platform::kStateClosed) return "a peer";
    return "the node at " + ctx.st.Winsock1[static_cast<std::size_t>(slot)]->remoteHostIP();
}

}  // namespace

LaneWatch::LaneWatch(core::Context& ctx, core::Connections& connections, Identity* identity)
    : ctx_(ctx), connections_(connections), identity_(identity) {
    // The hooks keep this, so the watch must stay at its address for as long as the transport can
    // call them; a copy would not be hooked up.
    auto& t = ctx_.transport;
    t.onSecured = [this](int slot) { secured(slot); };
    t.onRefused = [this](int slot, Refusal why) { refused(slot, why); };
    t.onDowngrade = [this](int slot, const std::string& id, int offered) {
        downgrade(slot, id, offered);
    };
    t.onTlsFailed = [this](int slot, const std::string& reason) {
        // The socket closes the connection itself, and its close follows this line.
        ctx_.view.redTranscriptLine("The encrypted lane with " + peerWords(ctx_, slot) +
                                    " failed (" + reason +
                                    "); the connection closes and nothing more goes on it.");
    };
}

std::string LaneWatch::noTlsLine() {
    return "Quinbarrow has no TLS here (its TLS backend could not be loaded): the lane with "
           "other Quinbarrow nodes stays unencrypted.";
}

PeerSecurity LaneWatch::security(int slot) const {
    const auto sec = ctx_.transport.security(slot);
    PeerSecurity p;
    p.lane = ctx_.transport.laneIn(slot);
    p.encrypted = sec.encrypted;
    // An unencrypted lane ends here with no ID, code or check mark, since no key stands behind it.
    if (!p.encrypted) return p;
    p.nodeId = sec.check.nodeId;
    p.shortCode = sec.check.shortCode;
    // The mark is read from the pin and not from the verdict of the handshake, so markChecked or
    // forget shows at once in a session already running.
    const Pin* pin = identity_ ? identity_->pins().find(p.nodeId) : nullptr;
    p.checked = pin && pin->checked;
    return p;
}

bool LaneWatch::markChecked(int slot) {
    const PeerSecurity p = security(slot);
    // The pin can be missing even on an encrypted lane, when the user forgot it during the
    // session; then nothing is marked and nothing is said.
    if (!p.encrypted || !identity_ || !identity_->markChecked(p.nodeId)) return false;
    ctx_.view.appendTranscriptLine(
        "You marked " + peerWords(ctx_, slot) + " as checked: its short code " + p.shortCode +
        " matched, and its key stays pinned to node ID " + p.nodeId + ".");
    return true;
}

bool LaneWatch::forget(const std::string& nodeId) {
    if (!identity_ || !identity_->forget(nodeId)) return false;
    ctx_.view.appendTranscriptLine("Quinbarrow forgot the key of node ID " + nodeId +
                                   ": the next key that node presents is taken as a first "
                                   "contact.");
    return true;
}

void LaneWatch::secured(int slot) {
    const auto sec = ctx_.transport.security(slot);
    const std::string who = peerWords(ctx_, slot);
    const std::string head = "The lane with " + who + " is encrypted (TLS 1.3). Node ID " +
                             sec.check.nodeId + ", short code " + sec.check.shortCode + ": ";
    switch (sec.check.verdict) {
        case PeerVerdict::FirstContact:
            ctx_.view.appendTranscriptLine(
                head +
                "first contact, its key is pinned now but not checked. To check it, read "
                "the short code to its user by another way (phone, in person); when "
                "both show the same, choose Mark as checked in its peer window.");
            break;
        case PeerVerdict::Checked:
            ctx_.view.appendTranscriptLine(head + "the key pinned for it, checked.");
            break;
        // Known comes here: the key matches its pin, but the pin has no check mark.
        default:
            ctx_.view.appendTranscriptLine(head + "the key pinned for it, not checked yet.");
            break;
    }
}

// The reason only picks the words; the close after the switch is common to all of them. The words
// are made first because an unnamed peer can be called by its address only while its slot is not
// closed.
void LaneWatch::refused(int slot, Refusal why) {
    const auto sec = ctx_.transport.security(slot);
    const std::string who = peerWords(ctx_, slot);
    std::string line;
    switch (why) {
        case Refusal::KeyChanged:
            line = "Quinbarrow refused the connection with " + who + ": the node met there " +
                   "before, node ID " + sec.expectedId + ", now presents another key (node ID " +
                   sec.check.nodeId + "). Someone may stand between the two nodes, or that " +
                   "node was given a new key. Nothing was sent to it. If you know its key " +
                   "changed (ask its user), forget the old key on purpose: Forget in the " +
                   "Known keys window (Help, About, Known keys), then connect again.";
            break;
        case Refusal::Unusable:
            line = "Quinbarrow refused the connection with " + who +
                   ": it presented no key that can be read in its TLS session.";
            break;
        case Refusal::NoSession:
            line = "Quinbarrow could not start the encrypted lane with " + who +
                   "; both nodes offered it, so the connection closes rather than go on "
                   "unencrypted.";
            break;
        case Refusal::OutOfOrder:
            line = who +
                   " sent bytes out of order where the encrypted lane begins; closing "
                   "the connection.";
            break;
    }
    connections_.closeSaying(slot, line);
}

// Only speaks: the connection is not closed here. An offered value of 1 is the clear lane, other
// values mean no lane at all. With no expected ID, 1 gets a plain line and 0 gets none; with one,
// both get the red warning.
void LaneWatch::downgrade(int slot, const std::string& expectedId, int offered) {
    const std::string who = peerWords(ctx_, slot);
    if (expectedId.empty()) {
        // Not a node met here before: the connection is only said to be clear (a plain peer's
        // is said nothing new).
        if (offered == 1)
            ctx_.view.appendTranscriptLine(
                "The connection with " + who +
                " is not encrypted: it offers the lane only unencrypted (an older Quinbarrow, or "
                "no key or no TLS there), so the two stay on the plain wire.");
        return;
    }
    ctx_.view.redTranscriptLine(
        "Warning: the node met at this address before, node ID " + expectedId +
        ", spoke an encrypted lane; " + who + " now offers " +
        (offered == 1 ? "only the unencrypted lane" : "no lane, only the plain wire") +
        ". What you exchange with it crosses the network readable by anyone, and who it is "
        "is not checked. It may be an older program, a node that lost its key, or someone "
        "else in its place.");
}

}  // namespace qb::identity
