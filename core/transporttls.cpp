// The switch's states for the lane inside TLS (version 2): which lane the offers choose, when
// the peer's bytes are read exactly, which side starts TLS and when, and what the peer's key
// must be for frames to flow.

#include "core/transport.h"

namespace qb::core {

void Transport::openedTo(int slot, const std::string& target) {
    Switch& sw = lane(slot).lane;
    sw.opener = true;
    sw.target = target;
    sw.expectedId = identity_ ? identity_->expectedAt(target) : std::string();
}

Transport::Security Transport::security(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(lanes_.size())) return {};
    const Switch& sw = lanes_[static_cast<std::size_t>(slot)]->lane;
    return {sw.version, sw.tls == Switch::Tls::Secured, sw.check, sw.expectedId};
}

std::string Transport::ownOffer() const {
    return std::string(offersTls() ? laneOfferWelcomeTls : laneOfferWelcome);
}

void Transport::firstWelcome(int slot, int offered) {
    Switch& sw = lane(slot).lane;
    sw.version = offered == laneOfferVersion(ownOffer()) ? offered : 0;
    // From here the peer's bytes are taken one at a time, so that its plain bytes can be read
    // exactly to their end and TLS given every byte after them, however TCP cut them.
    if (sw.version == 2) st_.Winsock1.at(static_cast<std::size_t>(slot))->setExactReads(true);
    if (offersTls() && offered < 2 && onDowngrade) onDowngrade(slot, sw.expectedId, offered);
}

void Transport::afterOffers(int slot) {
    Switch& sw = lane(slot).lane;
    // A client's second offer waits for its server's (see secondOffer); what it says
    // meanwhile waits with it, for the session.
    if (sw.version == 2 && sw.opener && sw.peerOffers < 2) {
        sw.holdForTls = true;
        return;
    }
    switchOut(slot);
}

void Transport::secondOffer(int slot) {
    Switch& sw = lane(slot).lane;
    if (sw.version != 2) {
        if (sw.secondSent) frameOut(slot);
        return;
    }
    if (sw.opener) {
        // The server has said all it says in plain: this node's second offer, then TLS.
        if (!sw.secondSent) switchOut(slot);
        return;
    }
    // The client's second offer was read exactly: TLS takes every byte after it.
    startTls(slot);
}

void Transport::startClientWhenSent(int slot) {
    Lane& l = lane(slot);
    const Switch& sw = l.lane;
    if (sw.version == 2 && sw.opener && sw.secondSent && sw.peerOffers >= 2 &&
        sw.tls == Switch::Tls::Off && l.out.queuedBytes() == 0)
        startTls(slot);
}

void Transport::startTls(int slot) {
    Lane& l = lane(slot);
    Switch& sw = l.lane;
    if (sw.tls != Switch::Tls::Off) return;
    // A server reads the client's second offer only after its own has reached the client,
    // so nothing of its own can still wait to go out in plain.
    if (!sw.secondSent || l.out.queuedBytes() > 0) {
        refuse(slot, Refusal::OutOfOrder);
        return;
    }
    sw.tls = Switch::Tls::Handshake;
    const platform::TlsCredentials* own = identity_ ? identity_->credentials() : nullptr;
    auto& sock = *st_.Winsock1.at(static_cast<std::size_t>(slot));
    const auto role = sw.opener ? platform::TlsRole::Client : platform::TlsRole::Server;
    // Never the clear lane instead: both offered TLS, so a node that cannot start it ends.
    if (!own || !sock.startEncryption(role, *own)) refuse(slot, Refusal::NoSession);
}

void Transport::encrypted(int slot, const std::string& peerCertificateDer) {
    Lane& l = lane(slot);
    Switch& sw = l.lane;
    if (sw.tls != Switch::Tls::Handshake || !identity_) return;
    sw.check = identity_->checkPeer(sw.expectedId, peerCertificateDer);
    if (sw.check.verdict == PeerVerdict::KeyChanged || sw.check.verdict == PeerVerdict::Unusable) {
        refuse(slot, sw.check.verdict == PeerVerdict::KeyChanged ? Refusal::KeyChanged
                                                                 : Refusal::Unusable);
        return;
    }
    sw.tls = Switch::Tls::Secured;
    if (!sw.target.empty()) identity_->reachedAt(sw.check.nodeId, sw.target);
    // Every byte from here on, in this read and later ones, is a frame inside the session.
    l.lane.reader = std::make_unique<LaneReader>();
    l.settleTimer->stop();
    const unsigned gen = l.generation;
    if (onSecured) onSecured(slot);
    if (lane(slot).generation == gen) frameOut(slot);
}

bool Transport::heldForOffer(int slot, const std::string& text) {
    const Switch& sw = lane(slot).lane;
    return offersTls() && !sw.peerWelcomeRead && !text.starts_with("myInfo,") &&
           !text.starts_with("welcome,");
}

void Transport::releaseEarly(int slot) {
    Switch& sw = lane(slot).lane;
    // In the order said, through the plain sender (and its code page), as they would have gone.
    std::deque<std::string> waited = std::move(sw.held);
    sw.held.clear();
    sw.heldBytes = 0;
    for (const auto& m : waited)
        if (st_.slotState(slot) == platform::kStateConnected) sendNow(slot, m, false);
}

void Transport::refuse(int slot, Refusal why) {
    Switch& sw = lane(slot).lane;
    if (sw.tls == Switch::Tls::Refused) return;
    sw.tls = Switch::Tls::Refused;
    // Nothing more of the peer's is read: the connection is over for the lane.
    sw.plainEnded = true;
    if (onRefused) onRefused(slot, why);
}

}  // namespace qb::core
