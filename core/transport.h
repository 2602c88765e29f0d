#pragma once
// The byte stream of every slot: received bytes become whole messages for the dispatcher,
// outgoing messages are paced so the receiver can tell them apart.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/framing.h"
#include "core/lane.h"
#include "core/state.h"
#include "platform/platform.h"

namespace qb::core {

class Transport {
public:
    using MessageHandler = std::function<void(int slot, std::string message)>;

    Transport(NodeState& st, platform::TimerFactory& timers, platform::Clock& clock,
              const Expectations& expectations)
        : st_(st), timers_(timers), clock_(clock), expect_(expectations) {}

    void onMessage(MessageHandler h) { handler_ = std::move(h); }
    // Told when a slot's lane broke its rules, with what broke them; the slot is to close.
    std::function<void(int slot, const std::string& what)> onLaneBroken;
    // Whether this node offers the lane in its welcomes (every slot from the next welcome on).
    void offerLane(bool on) { offerLane_ = on; }
    // The answer to a peer's myInfo: the welcome with this node's offer, or the plain one.
    void sendWelcome(int slot);
    // Whether the slot's bytes travel in frames, going out and coming in.
    bool laneOut(int slot) const;
    bool laneIn(int slot) const;
    // A slot's socket has been created: wire its data to the assembler.
    void attach(int slot);
    // Forget whatever a slot had half received or waiting to go out (close, reuse).
    void reset(int slot);
    // Hands out whatever the slot has half received as a last message (the peer has gone).
    void flush(int slot);
    // Sends one complete message, exactly as given; false when the slot is not connected or
    // its queue is full. Ahead: in front of what waits to go out on the slot.
    bool sendToSlot(int slot, const std::string& text, bool ahead = false);
    // What a slot holds of a message that has not ended, and of messages waiting to go out.
    std::size_t bufferedBytes(int slot) const;
    std::size_t queuedBytes(int slot) const;
    // The number of the message sendToSlot last accepted for the slot, for answered.
    Sender::MessageNumber lastSent(int slot);
    // A message of the peer answers message number of this slot: what waited for that
    // message's pause goes out now.
    void answered(int slot, Sender::MessageNumber number);

private:
    // Where a slot stands in the switch to the lane. Once this node has sent its offer and
    // read the peer's, it sends the offer once more and frames everything after that second
    // offer; the peer does the same, so its frames begin right after its second offer.
    struct Switch {
        bool offered = false;
        int peerOffers = 0;
        bool peerWelcomeRead = false;
        bool out = false;
        // Output that waits for the plain sender to empty, so frames never overtake it.
        std::vector<std::string> held;
        std::size_t heldBytes = 0;
        std::unique_ptr<LaneReader> reader;  // once the peer's frames begin
    };
    struct Lane {
        std::unique_ptr<Assembler> in;
        Sender out;
        Switch lane;
        std::unique_ptr<platform::Timer> settleTimer;
        std::unique_ptr<platform::Timer> pauseTimer;
        unsigned generation = 0;
    };
    Lane& lane(int slot);
    void deliver(int slot, std::vector<std::string>& messages);
    void armSettle(int slot);
    void writeOut(int slot, std::vector<std::string>& pieces);
    void armPause(int slot);
    bool sendNow(int slot, const std::string& text, bool ahead);
    // Whether the peer's welcome is dispatched: its second offer is the lane's, not a welcome.
    bool peerWelcome(int slot, std::string_view message);
    void switchOut(int slot);
    void releaseHeld(int slot);
    void readLane(int slot, std::string_view bytes);
    void feedPlain(int slot, std::string_view bytes);

    NodeState& st_;
    platform::TimerFactory& timers_;
    platform::Clock& clock_;
    const Expectations& expect_;
    MessageHandler handler_;
    bool offerLane_ = true;
    std::vector<std::unique_ptr<Lane>> lanes_;
};

}  // namespace qb::core
