#include "core/transport.h"

#include <algorithm>
#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qb::core {

namespace {

// Freeing this much at once is worth handing the memory back to the system: the allocator
// would keep it for the process, and an attack that made the node hold it would leave the
// node that large after it is over.
constexpr std::size_t returnedBytesMin = 1024 * 1024;

void returnFreedMemory(std::size_t freedBytes) {
#if defined(__GLIBC__)
    if (freedBytes >= returnedBytesMin) malloc_trim(0);
#else
    (void)freedBytes;
#endif
}

// Rooms of frames kept for the next chunks: as many as a socket takes ahead of its writes and
// as many again, about 1 MiB.
constexpr std::size_t frameRoomsMax = 2 * streamSocketBytesMax / laneChunkBytes + 8;

// A file's chunk is bytes, whichever lane carries it; every other message is text.
bool isChunk(std::string_view message) { return message.starts_with("moreFile,"); }

}  // namespace

std::string Transport::received(int slot, std::string message) const {
    if (isChunk(message)) return message;
    if (laneIn(slot)) return validUtf8(message);
    return st_.codePage.toUtf8(message);
}

std::string Transport::outgoing(int slot, const std::string& text) const {
    if (laneOut(slot) || isChunk(text)) return text;
    return st_.codePage.fromUtf8(text).bytes;
}

Transport::Lane& Transport::lane(int slot) {
    while (static_cast<int>(lanes_.size()) <= slot) {
        auto l = std::make_unique<Lane>();
        l->in = std::make_unique<Assembler>(&expect_);
        l->settleTimer = timers_.createTimer();
        l->pauseTimer = timers_.createTimer();
        const int s = static_cast<int>(lanes_.size());
        l->settleTimer->onTimeout = [this, s] {
            std::vector<std::string> msgs;
            lane(s).in->poll(clock_.nowMs(), msgs);
            countAssembled(s);
            deliver(s, msgs);
            armSettle(s);
        };
        l->pauseTimer->onTimeout = [this, s] {
            std::vector<std::string> pieces;
            lane(s).out.poll(clock_.nowMs(), pieces);
            writeOut(s, pieces);
            armPause(s);
            releaseHeld(s);
            startClientWhenSent(s);
        };
        lanes_.push_back(std::move(l));
    }
    return *lanes_[static_cast<std::size_t>(slot)];
}

void Transport::attach(int slot) {
    lane(slot);
    reset(slot);
    auto& sock = *st_.Winsock1.at(static_cast<std::size_t>(slot));
    sock.onDataArrival = [this, slot](std::string_view bytes) {
        const Switch& sw = lane(slot).lane;
        if (sw.reader)
            readLane(slot, bytes);
        else if (sw.plainEnded)
            refuse(slot, Refusal::OutOfOrder);  // bytes read as plain where TLS is to be
        else
            feedPlain(slot, bytes);
    };
    sock.onEncrypted = [this, slot](const std::string& certificate) {
        encrypted(slot, certificate);
    };
    sock.onEncryptionFailed = [this, slot](const std::string& reason) {
        if (onTlsFailed) onTlsFailed(slot, reason);
    };
    sock.onBytesWritten = [this, slot](std::size_t bytes) {
        lane(slot).written += bytes;
        pumpStream(slot);
    };
}

void Transport::feedPlain(int slot, std::string_view bytes) {
    std::vector<std::string> msgs;
    lane(slot).in->feed(bytes, clock_.nowMs(), msgs);
    countAssembled(slot);
    const unsigned gen = lane(slot).generation;
    deliver(slot, msgs);
    if (lane(slot).generation != gen) return;
    Lane& l = lane(slot);
    if (l.in->stopped()) {
        std::string rest = l.in->takeRest();
        if (l.lane.offered && l.lane.version == 2) {
            // Its TLS begins here; read exactly, so nothing of it was taken as plain.
            l.lane.plainEnded = true;
            l.settleTimer->stop();
            if (!rest.empty()) refuse(slot, Refusal::OutOfOrder);
            return;
        }
        if (l.lane.offered) {
            // The peer's offer has been read and so has ours: its frames begin here.
            l.lane.reader = std::make_unique<LaneReader>();
            l.settleTimer->stop();
            if (!rest.empty()) readLane(slot, rest);
            return;
        }
        // A peer that offers without having been offered to stays on the plain wire.
        l.in = std::make_unique<Assembler>(&expect_);
        if (!rest.empty()) feedPlain(slot, rest);
        return;
    }
    armSettle(slot);
}

void Transport::readLane(int slot, std::string_view bytes) {
    lane(slot).stream.keys(lane(slot).heldAtRead);
    std::vector<std::string_view> msgs;
    const bool ok = lane(slot).lane.reader->feed(bytes, msgs);
    countAssembled(slot);
    const std::string error = ok ? std::string() : lane(slot).lane.reader->error();
    const unsigned gen = lane(slot).generation;
    const std::size_t largest = deliver(slot, msgs);
    if (lane(slot).generation != gen) return returnFreedMemory(largest);
    lane(slot).lane.reader->settle();
    returnFreedMemory(largest);
    if (!ok && onLaneBroken) onLaneBroken(slot, error);
}

void Transport::reset(int slot) {
    Lane& l = lane(slot);
    // What the connection made the lane hold at its most: buffers keep their room.
    const std::size_t freed = std::max(l.mostHeld, unfinishedBytes(l) + l.out.queuedBytes());
    l.mostHeld = 0;
    assembled_ -= l.assembled;
    l.assembled = 0;
    l.in = std::make_unique<Assembler>(&expect_);
    // With the offer made, the peer's own offer is the last message it sends unframed.
    if (offerLane_) l.in->stopAfter({ownOffer()}, 2);
    l.lane = Switch();
    l.out.clear();
    l.settleTimer->stop();
    l.pauseTimer->stop();
    if (l.giveWayTimer) l.giveWayTimer->stop();
    l.givingWay.reset();
    l.unread = false;
    l.overstepped = 0;
    l.stream.clear();
    l.heldAtRead.clear();
    l.handed = l.written = 0;
    ++l.generation;
    returnFreedMemory(freed);
}

std::size_t Transport::unfinishedBytes(const Lane& l) {
    return l.lane.reader ? l.lane.reader->bufferedBytes() : l.in->bufferedBytes();
}

void Transport::recount(Lane& l) {
    const std::size_t now = unfinishedBytes(l);
    assembled_ = assembled_ - l.assembled + now;
    l.assembled = now;
}

void Transport::countAssembled(int slot) {
    Lane& l = lane(slot);
    recount(l);
    l.mostHeld = std::max(l.mostHeld, l.assembled);
    while (assembled_ > assemblyBytesBudget) {
        // The slot holding the most gives way first.
        std::size_t most = 0;
        for (std::size_t s = 1; s < lanes_.size(); ++s)
            if (lanes_[s]->assembled > lanes_[most]->assembled) most = s;
        Lane& big = *lanes_[most];
        const std::size_t freed = big.assembled;
        const int bigSlot = static_cast<int>(most);
        if (big.lane.reader) {
            // Nothing is guessed on the lane: a frame cannot be skipped, so its stream ends.
            big.lane.reader->giveUp("an unfinished frame of " + std::to_string(freed) +
                                    " bytes while the node held too much of unfinished "
                                    "messages");
        } else {
            big.in->giveUpUnfinished();
            armSettle(bigSlot);
        }
        recount(big);
        giveWay(bigSlot, GiveWay::Unfinished);
        returnFreedMemory(freed);
    }
}

void Transport::giveWay(int slot, GiveWay why) {
    Lane& l = lane(slot);
    if (why == GiveWay::Unread) l.unread = true;
    if (l.givingWay == GiveWay::Unread) return;
    l.givingWay = why;
    if (!l.giveWayTimer) {
        l.giveWayTimer = timers_.createTimer();
        l.giveWayTimer->onTimeout = [this, slot] {
            Lane& now = lane(slot);
            const auto told = now.givingWay;
            now.givingWay.reset();
            if (!told) return;
            const LaneReader* reader = now.lane.reader.get();
            if (*told == GiveWay::Unfinished && reader && !reader->error().empty()) {
                if (onLaneBroken) onLaneBroken(slot, reader->error());
            } else if (giveWay_) {
                giveWay_(slot, *told);
            }
        };
    }
    if (!l.giveWayTimer->isActive()) l.giveWayTimer->start(0);
}

bool Transport::firstOverstep(int slot, unsigned kind) {
    Lane& l = lane(slot);
    const unsigned bit = 1u << kind;
    if (l.overstepped & bit) return false;
    l.overstepped |= bit;
    return true;
}

void Transport::flush(int slot) {
    std::vector<std::string> msgs;
    lane(slot).in->poll(std::numeric_limits<std::int64_t>::max() / 2, msgs);
    countAssembled(slot);
    deliver(slot, msgs);
}

bool Transport::dispatchable(int slot, std::string_view message) {
    return !message.starts_with("welcome,") || peerWelcome(slot, message);
}

void Transport::deliver(int slot, std::vector<std::string>& messages) {
    const unsigned gen = lane(slot).generation;
    std::size_t largest = 0;
    for (auto& m : messages) {
        // A handler that closed or reused this slot ends what was left of its stream.
        if (lane(slot).generation != gen) break;
        largest = std::max(largest, m.size());
        if (dispatchable(slot, m) && handler_) handler_(slot, received(slot, std::move(m)));
    }
    // A long message handled and let go: its room goes back to the system, so that a peer
    // sending such messages leaves the node no larger than what it keeps of them.
    if (largest < returnedBytesMin) return;
    std::vector<std::string>().swap(messages);
    returnFreedMemory(largest);
}

std::size_t Transport::deliver(int slot, std::vector<std::string_view>& messages) {
    const unsigned gen = lane(slot).generation;
    std::size_t largest = 0;
    for (const auto m : messages) {
        if (lane(slot).generation != gen) break;
        if (!dispatchable(slot, m)) continue;
        // A chunk is written from where it was read; any other message is made a text.
        if (chunkHandler_ && isChunk(m)) {
            chunkHandler_(slot, m);
            continue;
        }
        largest = std::max(largest, m.size());
        if (handler_) handler_(slot, received(slot, std::string(m)));
    }
    return largest;
}

void Transport::armSettle(int slot) {
    Lane& l = lane(slot);
    if (auto when = l.in->deadlineMs()) {
        const auto wait = *when - clock_.nowMs();
        l.settleTimer->start(static_cast<int>(wait < 1 ? 1 : wait));
    } else {
        l.settleTimer->stop();
    }
}

bool Transport::sendToSlot(int slot, const std::string& text, bool ahead) {
    if (st_.slotState(slot) != platform::kStateConnected) return false;
    if (lane(slot).unread || !roomFor(slot, text.size())) return false;
    Lane& l = lane(slot);
    Switch& sw = l.lane;
    // After this node's second offer nothing more goes plain; until the peer's, nothing goes
    // framed either. Once framed, frames wait for the plain sender to empty.
    const bool wait = ((sw.secondSent || sw.holdForTls || heldForOffer(slot, text)) && !sw.out) ||
                      (sw.out && (!sw.held.empty() || l.out.queuedBytes() > 0));
    if (wait) {
        if (sw.heldBytes + text.size() > sendQueueBytesMax) {
            queueFull(slot);
            return false;
        }
        if (ahead)
            sw.held.push_front(text);
        else
            sw.held.push_back(text);
        sw.heldBytes += text.size();
        return true;
    }
    return sendNow(slot, text, ahead);
}

bool Transport::sendNow(int slot, const std::string& text, bool ahead) {
    Lane& l = lane(slot);
    Switch& sw = l.lane;
    if (sw.out) {
        if (text.size() > laneFrameBytesMax) return false;
        hand(slot, laneFrame(text));
        return true;
    }
    std::vector<std::string> pieces;
    if (!l.out.send(outgoing(slot, text), clock_.nowMs(), pieces, ahead)) {
        queueFull(slot);
        return false;
    }
    writeOut(slot, pieces);
    armPause(slot);
    return true;
}

bool Transport::sendStream(int slot, int key, const std::string& text) {
    Lane& l = lane(slot);
    if (!l.lane.out || !l.lane.held.empty() || l.out.queuedBytes() > 0)
        return sendToSlot(slot, text);
    return streamFrame(slot, key, laneFrame(text));
}

bool Transport::sendStreamFrame(int slot, int key, std::string frame) {
    Lane& l = lane(slot);
    if (!l.lane.out || !l.lane.held.empty() || l.out.queuedBytes() > 0)
        return sendToSlot(slot, frame.substr(laneHeaderBytes));
    return streamFrame(slot, key, std::move(frame));
}

bool Transport::streamFrame(int slot, int key, std::string frame) {
    Lane& l = lane(slot);
    const std::size_t size = frame.size() - laneHeaderBytes;
    if (st_.slotState(slot) != platform::kStateConnected) return false;
    if (l.unread || !roomFor(slot, size) || size > laneFrameBytesMax) return false;
    l.stream.push(key, std::move(frame));
    pumpStream(slot);
    return true;
}

std::string Transport::frameRoom() {
    if (frameRooms_.empty()) return {};
    std::string room = std::move(frameRooms_.back());
    frameRooms_.pop_back();
    return room;
}

void Transport::dropStream(int slot, int key) { lane(slot).stream.drop(key); }

bool Transport::streamHoldsAny(int key) const {
    return std::any_of(lanes_.begin(), lanes_.end(),
                       [key](const auto& l) { return l && l->stream.holds(key); });
}

bool Transport::streamHolds(int slot, int key) const {
    return slot >= 0 && slot < static_cast<int>(lanes_.size()) &&
           lanes_[static_cast<std::size_t>(slot)]->stream.holds(key);
}

bool Transport::streamHeldAtRead(int slot, int key) const {
    if (slot < 0 || slot >= static_cast<int>(lanes_.size())) return false;
    const auto& held = lanes_[static_cast<std::size_t>(slot)]->heldAtRead;
    return std::binary_search(held.begin(), held.end(), key);
}

void Transport::hand(int slot, std::string_view bytes) {
    lane(slot).handed += bytes.size();
    st_.Winsock1.at(static_cast<std::size_t>(slot))->sendData(bytes);
}

void Transport::pumpStream(int slot) {
    Lane& l = lane(slot);
    // A socket that writes while it is handed bytes tells of it inside this loop.
    if (l.pumping) return;
    l.pumping = true;
    const std::size_t streams = l.stream.streams();
    std::string frame;
    while (st_.slotState(slot) == platform::kStateConnected && !l.unread &&
           l.stream.next(l.handed > l.written ? l.handed - l.written : 0, frame)) {
        hand(slot, frame);
        if (frameRooms_.size() < frameRoomsMax) frameRooms_.push_back(std::move(frame));
    }
    l.pumping = false;
    if (l.stream.streams() < streams)
        for (const auto& h : streamEnded_) h(slot);
}

void Transport::sendWelcome(int slot) {
    Switch& sw = lane(slot).lane;
    // The offer made at the peer's own offer was this node's welcome.
    if (sw.offeredFirst) return;
    if (!offerLane_ || sw.offered) {
        sendToSlot(slot, std::string(plainWelcome));
        return;
    }
    if (!sendToSlot(slot, ownOffer())) return;
    sw.offered = true;
    sw.offerNumber = lastSent(slot);
    if (sw.peerOffers > 0) afterOffers(slot);
}

bool Transport::peerWelcome(int slot, std::string_view message) {
    Switch& sw = lane(slot).lane;
    const int offered = offerLane_ ? laneOfferVersion(message) : 0;
    // An offer of another version than this node's is a welcome like any: the lane is taken
    // only when both offered the same, so a node that knows only the other version (one of
    // before, which reads this node's offer as a plain welcome) and this node agree.
    if (offered == 0 || offered != laneOfferVersion(ownOffer())) {
        const bool first = !sw.peerWelcomeRead;
        sw.peerWelcomeRead = true;
        if (first) {
            firstWelcome(slot, offered);
            releaseEarly(slot);
        }
        return true;
    }
    // The second offer ends the peer's unframed bytes; the assembler has stopped at it. It
    // proves the peer speaks the lane: only now does this node frame.
    if (++sw.peerOffers > 1) {
        if (sw.peerOffers == 2) secondOffer(slot);
        return false;
    }
    const bool first = !sw.peerWelcomeRead;
    sw.peerWelcomeRead = true;
    if (first) firstWelcome(slot, offered);
    // The peer read this node's introduction before this node read the peer's: this node
    // offers now, not at the peer's introduction, so that nothing it says meanwhile (its
    // answer to this welcome first) goes in the code page.
    if (first && !sw.offered && sendToSlot(slot, ownOffer())) {
        sw.offered = sw.offeredFirst = true;
        sw.offerNumber = lastSent(slot);
    }
    // A peer that offers the same reads this node's offer by its grammar: no quiet is needed
    // behind it.
    if (first && sw.offered && sw.offerNumber != 0) answered(slot, sw.offerNumber);
    if (first && sw.offered) afterOffers(slot);
    return true;
}

void Transport::switchOut(int slot) {
    Switch& sw = lane(slot).lane;
    // The last unframed message: it goes through the plain sender, behind what waits there,
    // and past what a TLS client holds for the session.
    const bool sent = sw.holdForTls ? st_.slotState(slot) == platform::kStateConnected &&
                                          sendNow(slot, ownOffer(), false)
                                    : sendToSlot(slot, ownOffer());
    if (!sent) return;
    sw.secondSent = true;
    if (sw.version == 2) {
        startClientWhenSent(slot);
        return;
    }
    if (sw.peerOffers >= 2) frameOut(slot);
}

void Transport::frameOut(int slot) {
    Switch& sw = lane(slot).lane;
    if (sw.out) return;
    sw.out = true;
    // What the switch itself says (a name the code page could not hold, restated) is the
    // first frame; what was said while the peer's second offer was awaited follows it.
    std::deque<std::string> waited = std::move(sw.held);
    const std::size_t waitedBytes = sw.heldBytes;
    sw.held.clear();
    sw.heldBytes = 0;
    for (const auto& h : switchedOut_) h(slot);
    sw.held.insert(sw.held.end(), std::make_move_iterator(waited.begin()),
                   std::make_move_iterator(waited.end()));
    sw.heldBytes += waitedBytes;
    releaseHeld(slot);
}

void Transport::releaseHeld(int slot) {
    Lane& l = lane(slot);
    Switch& sw = l.lane;
    while (sw.out && !sw.held.empty() && l.out.queuedBytes() == 0) {
        std::string m = std::move(sw.held.front());
        sw.held.pop_front();
        sw.heldBytes -= m.size();
        if (st_.slotState(slot) == platform::kStateConnected) sendNow(slot, m, false);
    }
}

bool Transport::laneOut(int slot) const {
    return slot >= 0 && slot < static_cast<int>(lanes_.size()) &&
           (lanes_[static_cast<std::size_t>(slot)]->lane.secondSent ||
            lanes_[static_cast<std::size_t>(slot)]->lane.holdForTls);
}

bool Transport::framing(int slot) const {
    return slot >= 0 && slot < static_cast<int>(lanes_.size()) &&
           lanes_[static_cast<std::size_t>(slot)]->lane.out;
}

bool Transport::laneIn(int slot) const {
    return slot >= 0 && slot < static_cast<int>(lanes_.size()) &&
           lanes_[static_cast<std::size_t>(slot)]->lane.reader != nullptr;
}

bool Transport::anyPlainOut() const {
    for (int s = 1; s < static_cast<int>(lanes_.size()); ++s)
        if (st_.slotState(s) == platform::kStateConnected && !laneOut(s)) return true;
    return false;
}

std::size_t Transport::bufferedBytes(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(lanes_.size())) return 0;
    return unfinishedBytes(*lanes_[static_cast<std::size_t>(slot)]);
}

std::size_t Transport::queuedBytes(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(lanes_.size())) return 0;
    return lanes_[static_cast<std::size_t>(slot)]->out.queuedBytes();
}

std::size_t Transport::waitingBytes(int slot) const {
    if (slot < 1 || slot >= static_cast<int>(lanes_.size())) return 0;
    const Lane& l = *lanes_[static_cast<std::size_t>(slot)];
    if (l.unread) return 0;  // its bytes go with its connection
    const std::size_t queued = l.out.queuedBytes() + l.lane.heldBytes + l.stream.bytes();
    if (st_.slotState(slot) == platform::kStateClosed) return queued;
    return queued + st_.Winsock1[static_cast<std::size_t>(slot)]->bytesToWrite();
}

std::size_t Transport::waitingBytesTotal() const {
    std::size_t total = 0;
    for (int s = 1; s < static_cast<int>(lanes_.size()); ++s) total += waitingBytes(s);
    return total;
}

void Transport::queueFull(int slot) {
    // Messages that only wait for their pauses are this node's own doing: the message is
    // refused, as the queue's limit says. A peer that has not taken what its socket holds
    // either reads nothing.
    if (st_.Winsock1[static_cast<std::size_t>(slot)]->bytesToWrite() > 0)
        giveWay(slot, GiveWay::Unread);
}

bool Transport::roomFor(int slot, std::size_t size) {
    // A message alone may be larger than the queue; behind others it must fit.
    const std::size_t own = waitingBytes(slot);
    if (own > 0 && own + size > sendQueueBytesMax) {
        queueFull(slot);
        return false;
    }
    std::size_t total = waitingBytesTotal();
    while (total > 0 && total + size > sendQueueBytesBudget) {
        // The peers holding the most give way first, this one among them.
        int most = slot;
        std::size_t held = own + size;
        for (int s = 1; s < static_cast<int>(lanes_.size()); ++s) {
            const std::size_t w = waitingBytes(s);
            if (w > held) {
                most = s;
                held = w;
            }
        }
        giveWay(most, GiveWay::Unread);
        if (most == slot) return false;
        Lane& big = lane(most);
        const std::size_t freed = big.out.queuedBytes() + big.stream.bytes();
        big.out.clear();
        big.stream.clear();
        big.pauseTimer->stop();
        returnFreedMemory(freed);
        total = waitingBytesTotal();
    }
    return true;
}

Sender::MessageNumber Transport::lastSent(int slot) { return lane(slot).out.lastNumber(); }

void Transport::answered(int slot, Sender::MessageNumber number) {
    std::vector<std::string> pieces;
    lane(slot).out.answered(number, clock_.nowMs(), pieces);
    if (pieces.empty()) return;
    writeOut(slot, pieces);
    armPause(slot);
    releaseHeld(slot);
    startClientWhenSent(slot);
}

void Transport::writeOut(int slot, std::vector<std::string>& pieces) {
    if (st_.slotState(slot) == platform::kStateClosed || lane(slot).unread) return;
    for (const auto& p : pieces) hand(slot, p);
}

void Transport::armPause(int slot) {
    Lane& l = lane(slot);
    if (auto when = l.out.deadlineMs()) {
        const auto wait = *when - clock_.nowMs();
        l.pauseTimer->start(static_cast<int>(wait < 1 ? 1 : wait));
    } else {
        l.pauseTimer->stop();
    }
}

}  // namespace qb::core
