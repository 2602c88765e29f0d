#pragma once
// The byte stream of every slot: received bytes become whole messages for the dispatcher,
// outgoing messages are paced so the receiver can tell them apart.

#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/framing.h"
#include "core/lane.h"
#include "core/laneidentity.h"
#include "core/state.h"
#include "core/streamqueue.h"
#include "platform/platform.h"

namespace qb::core {

class Transport {
public:
    using MessageHandler = std::function<void(int slot, std::string message)>;
    // Why a slot gave way to the node's budgets: its unfinished message was thrown away to
    // keep all slots' unfinished messages within assemblyBytesBudget (on the lane, where a
    // frame cannot be skipped, the slot is told to onLaneBroken instead), or its peer reads
    // nothing while what waits for it has filled its queue or the node's sendQueueBytesBudget
    // (the slot's messages are refused from then on, and the connection should be closed).
    enum class GiveWay { Unfinished, Unread };
    using GiveWayHandler = std::function<void(int slot, GiveWay why)>;

    Transport(NodeState& st, platform::TimerFactory& timers, platform::Clock& clock,
              const Expectations& expectations)
        : st_(st), timers_(timers), clock_(clock), expect_(expectations) {}

    void onMessage(MessageHandler h) { handler_ = std::move(h); }
    // A file's chunk from the lane, handed over where it lies in the bytes read (valid during
    // the call only): it is the file's bytes and is never converted. Without this handler
    // chunks go to onMessage like every message.
    using ChunkHandler = std::function<void(int slot, std::string_view message)>;
    void onChunk(ChunkHandler h) { chunkHandler_ = std::move(h); }
    // Raised from the event loop, never inside sendToSlot or a message's handler.
    void onGiveWay(GiveWayHandler h) { giveWay_ = std::move(h); }

    // Told when a slot's lane broke its rules, with what broke them; the slot is to close.
    std::function<void(int slot, const std::string& what)> onLaneBroken;
    // Told when this node's own output on a slot has switched to the lane: what it sends from
    // then on reaches the peer framed, in UTF-8.
    void onSwitchedOut(std::function<void(int slot)> h) { switchedOut_.push_back(std::move(h)); }
    // Whether this node offers the lane in its welcomes (every slot from the next welcome on).
    void offerLane(bool on) { offerLane_ = on; }
    bool offersLane() const { return offerLane_; }
    // The node's identity, when its lane can be encrypted (a key, and TLS here): it then
    // offers the lane inside TLS, presents the identity's certificate and checks the peer's
    // key with it. Without one (null, or no credentials), it offers the clear lane.
    void secureWith(LaneIdentity* identity) { identity_ = identity; }
    bool offersTls() const { return offerLane_ && identity_ && identity_->credentials(); }
    // The slot's connection was opened by this node to target ("host:port"): this node is its
    // TLS client, and the peer is expected to be the node last met there.
    void openedTo(int slot, const std::string& target);

    // What a slot's lane came to, for the windows and the transcript.
    struct Security {
        int version = 0;         // the lane taken: 0 the plain wire (or not yet), 1, 2
        bool encrypted = false;  // the frames travel inside TLS, and the peer's key was taken
        PeerCheck check;         // of the peer's key, once TLS has shown it
        std::string expectedId;  // the node last met where this node connected, or ""
    };
    Security security(int slot) const;
    // The slot's lane is encrypted and the peer's key accepted (first contact or pinned).
    std::function<void(int slot)> onSecured;
    // Why a slot that was to be encrypted is refused; the connection is to close.
    enum class Refusal {
        KeyChanged,  // the peer's key is not the one pinned for the node expected there
        Unusable,    // the peer presented no key that can be read
        NoSession,   // this node could not start TLS on the connection
        OutOfOrder,  // the peer's bytes around the switch broke the lane's order
    };
    std::function<void(int slot, Refusal why)> onRefused;
    // The TLS handshake failed or the session broke (what happened); the socket closes.
    std::function<void(int slot, const std::string& reason)> onTlsFailed;
    // The peer offers less than this node's lane in TLS: the clear lane (1) or nothing (0, the
    // plain wire). expectedId: the node met in TLS where this node connected, "" when none
    // was (then it is no downgrade of that node's).
    std::function<void(int slot, const std::string& expectedId, int offered)> onDowngrade;
    // The answer to a peer's myInfo: the welcome with this node's offer, or the plain one.
    void sendWelcome(int slot);
    // Whether what this node says on the slot from now on travels in frames: its second offer
    // has gone, so nothing more goes plain; the frames leave once the peer's second offer has
    // shown that it speaks the lane (a peer that never sends one never gets them).
    bool laneOut(int slot) const;
    // Whether frames leave on the slot now: the peer's second offer has also been read.
    bool framing(int slot) const;
    // Whether the peer's bytes are read as frames.
    bool laneIn(int slot) const;
    // Whether a connected slot's outgoing bytes are still plain: what is sent now reaches its
    // peer in the code page.
    bool anyPlainOut() const;
    // A slot's socket has been created: wire its data to the assembler.
    void attach(int slot);
    // Forget whatever a slot had half received or waiting to go out (close, reuse).
    void reset(int slot);
    // Hands out whatever the slot has half received as a last message (the peer has gone).
    void flush(int slot);
    // Sends one complete message, exactly as given; false when the slot is not connected or
    // its queue is full (then its peer is given up: GiveWay::Unread). Ahead: in front of what
    // waits to go out on the slot.
    bool sendToSlot(int slot, const std::string& text, bool ahead = false);
    // On the lane, a frame of the stream named key (a file's chunks and its end): it waits in
    // the node, taking turns with the other streams, until the socket holds less than
    // streamSocketBytesMax unwritten. Any other message overtakes it. Off the lane (or while
    // the switch is under way) it is sent as sendToSlot sends it.
    bool sendStream(int slot, int key, const std::string& text);
    // The same for a message already in its frame (openLaneFrame, sealLaneFrame): a file's
    // chunk is read where it goes, not copied into a frame of its own.
    bool sendStreamFrame(int slot, int key, std::string frame);
    // Room for a file's frame: that of a frame already handed to a socket, its old bytes still
    // in it, so that the next chunk is read into it with neither the heap nor a fill paid for.
    std::string frameRoom();
    // The frames of key that still wait are not sent.
    void dropStream(int slot, int key);
    // Whether frames of the stream key still wait in the node, on the slot or on any.
    bool streamHolds(int slot, int key) const;
    // Whether frames of key waited in the node when the bytes handled now arrived on the slot:
    // when none did, the socket had taken all of the stream it was given.
    bool streamHeldAtRead(int slot, int key) const;
    bool streamHoldsAny(int key) const;
    // Told when the last waiting frame of a stream of the slot has gone to its socket.
    void onStreamEnded(std::function<void(int slot)> h) { streamEnded_.push_back(std::move(h)); }
    // Whether a stream of chunks may put more on the slot: what waits there is under half its
    // queue's limit, so that the streams of several files never fill it.
    bool roomToStream(int slot) const { return waitingBytes(slot) < sendQueueBytesMax / 2; }
    // What a slot holds of a message that has not ended, and of messages waiting to go out.
    std::size_t bufferedBytes(int slot) const;
    std::size_t queuedBytes(int slot) const;
    // What all slots hold of unfinished messages, and of bytes waiting to go out (queued, or
    // handed to the socket and not yet taken by the peer).
    std::size_t bufferedBytesTotal() const { return assembled_; }
    std::size_t waitingBytesTotal() const;
    // Names the connection a slot holds: it changes whenever the slot is reset.
    unsigned connection(int slot) { return lane(slot).generation; }
    // True the first time it is asked for kind on the slot's connection: that the peer
    // overstepped a bound is told once, not at every message.
    bool firstOverstep(int slot, unsigned kind);
    // The number of the message sendToSlot last accepted for the slot, for answered.
    Sender::MessageNumber lastSent(int slot);
    // A message of the peer answers message number of this slot: what waited for that
    // message's pause goes out now.
    void answered(int slot, Sender::MessageNumber number);

private:
    // Where a slot stands in the switch to the lane. Once this node has sent its offer and
    // read the peer's, it sends the offer once more; once it has also read the peer's second
    // offer, it frames everything after its own. What it says between the two waits. The
    // peer does the same, so its frames begin right after its second offer, and a peer that
    // never sends a second offer never gets a frame.
    struct Switch {
        bool offered = false;
        int peerOffers = 0;
        bool peerWelcomeRead = false;
        bool secondSent = false;  // this node's second offer has gone to the plain sender
        bool out = false;         // both second offers: what this node sends is framed
        // The peer's first welcome offered the lane before this node made its own offer, which
        // it then made at once: that offer is its answer to the peer's myInfo.
        bool offeredFirst = false;
        // The lane taken, from the peer's first offer: 1 clear, 2 inside TLS (both offered it).
        int version = 0;
        // In TLS: this node opened the connection (to target) and is the client; the client's
        // second offer waits for the server's, so the server's plain bytes have all gone by
        // the time the client's second offer, and its TLS behind it, arrive.
        bool opener = false;
        std::string target, expectedId;
        bool holdForTls = false;  // a client waiting for its server's second offer
        // This node's first offer, by its number in the plain sender: the pause behind an
        // offer of version 2 ends when the peer's own offer of it shows that it read the
        // offer by its grammar.
        Sender::MessageNumber offerNumber = 0;
        enum class Tls { Off, Handshake, Secured, Refused } tls = Tls::Off;
        bool plainEnded = false;  // the peer's second offer of version 2 has been read
        PeerCheck check;
        // Output that waits for the plain sender to empty, so frames never overtake it; it
        // leaves from the front, one message at a time.
        std::deque<std::string> held;
        std::size_t heldBytes = 0;
        std::unique_ptr<LaneReader> reader;  // once the peer's frames begin
    };
    struct Lane {
        std::unique_ptr<Assembler> in;
        Sender out;
        Switch lane;
        std::unique_ptr<platform::Timer> settleTimer;
        std::unique_ptr<platform::Timer> pauseTimer;
        // Runs the give-way handler outside whatever found the slot over its budget.
        std::unique_ptr<platform::Timer> giveWayTimer;
        std::optional<GiveWay> givingWay;  // what the timer is to tell
        bool unread = false;        // its peer reads nothing: nothing more goes out on the slot
        std::size_t assembled = 0;  // unfinishedBytes as last counted into assembled_
        std::size_t mostHeld = 0;   // the most it held on this connection
        unsigned overstepped = 0;   // kinds of overstep told on this connection, one bit each
        unsigned generation = 0;
        StreamQueue stream;           // file frames waiting for room in the socket
        std::vector<int> heldAtRead;  // the streams waiting when the last bytes arrived
        // Bytes handed to the socket on this connection, and those it has told it wrote.
        std::size_t handed = 0;
        std::size_t written = 0;
        bool pumping = false;  // handing stream frames to the socket now
    };
    Lane& lane(int slot);
    // The node holds text in UTF-8: a message from the plain wire comes out of the code page
    // and one for it goes into it, a message from the lane is made valid UTF-8; a file's chunk
    // passes as it is.
    std::string received(int slot, std::string message) const;
    std::string outgoing(int slot, const std::string& text) const;
    void deliver(int slot, std::vector<std::string>& messages);
    // The same for messages read from the lane where they lie; the longest message handled,
    // whose room is to go back to the system once the reader lets go of it.
    std::size_t deliver(int slot, std::vector<std::string_view>& messages);
    // Hands one message to the handlers; false when it is the peer's second offer.
    bool dispatchable(int slot, std::string_view message);
    void armSettle(int slot);
    void writeOut(int slot, std::vector<std::string>& pieces);
    void armPause(int slot);
    // What the slot holds of a message that has not ended: its assembler's bytes, or once the
    // peer's frames begin, its lane reader's.
    static std::size_t unfinishedBytes(const Lane& l);
    // Counts those bytes into assembled_ anew.
    void recount(Lane& l);
    // Counts the slot anew; gives up the largest unfinished messages while all slots
    // together hold more than assemblyBytesBudget.
    void countAssembled(int slot);
    // What waits to go out on the slot: queued, and in its socket.
    std::size_t waitingBytes(int slot) const;
    // Whether a message of size bytes may wait on the slot; makes room in the node's budget
    // by giving up the peers that hold the most, this one too.
    bool roomFor(int slot, std::size_t size);
    void giveWay(int slot, GiveWay why);
    // The slot's queue cannot take a message.
    void queueFull(int slot);
    bool sendNow(int slot, const std::string& text, bool ahead);
    // Gives bytes to the slot's socket, counting them.
    void hand(int slot, std::string_view bytes);
    // Hands waiting stream frames to the socket while it has room for them.
    void pumpStream(int slot);
    // A frame of a stream into the slot's queue, when the queue has room for it.
    bool streamFrame(int slot, int key, std::string frame);
    // Whether the peer's welcome is dispatched: its second offer is the lane's, not a welcome.
    bool peerWelcome(int slot, std::string_view message);
    void switchOut(int slot);
    // The welcome this node offers in: the lane in TLS when it can, else the clear one.
    std::string ownOffer() const;
    // The peer's first welcome: what it offers decides the lane.
    void firstWelcome(int slot, int offered);
    // Both first offers are known: this node's second offer, unless it waits for the peer's.
    void afterOffers(int slot);
    void secondOffer(int slot);
    // The TLS client starts once its second offer has left the plain sender.
    void startClientWhenSent(int slot);
    void startTls(int slot);
    void encrypted(int slot, const std::string& peerCertificateDer);
    void refuse(int slot, Refusal why);
    // A node that offers TLS says nothing but its introduction and its welcome on a connection
    // before the peer's first welcome has shown what the peer offers: what it says meanwhile
    // (a chat line to all, a search passed on) waits, and goes inside the session, or in plain
    // once the peer has shown it stays on the plain wire.
    bool heldForOffer(int slot, const std::string& text);
    void releaseEarly(int slot);
    // Frames what this node sends from now on, once both second offers are through.
    void frameOut(int slot);
    void releaseHeld(int slot);
    void readLane(int slot, std::string_view bytes);
    void feedPlain(int slot, std::string_view bytes);

    NodeState& st_;
    platform::TimerFactory& timers_;
    platform::Clock& clock_;
    const Expectations& expect_;
    MessageHandler handler_;
    ChunkHandler chunkHandler_;
    GiveWayHandler giveWay_;
    std::vector<std::function<void(int slot)>> switchedOut_;
    std::vector<std::function<void(int slot)>> streamEnded_;
    std::size_t assembled_ = 0;
    bool offerLane_ = true;
    LaneIdentity* identity_ = nullptr;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::vector<std::string> frameRooms_;  // of frames handed to their sockets
};

}  // namespace qb::core
