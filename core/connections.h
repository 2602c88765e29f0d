#pragma once
// The life of a connection: connect or accept, the check about 600 ms later that starts the
// introductions, the peer's close, the user's drop, and the connection counter.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/admission.h"
#include "core/context.h"

namespace qb::core {

// How long after the connection check a peer may take to introduce itself (its myInfo) before
// its connection is closed as one that never answered. A peer answers at its own check, about
// connectionCheckMs after the connect; the rest is room for a slow or busy peer.
constexpr int introductionWaitMs = 30000;

class Connections {
public:
    explicit Connections(Context& ctx) : ctx_(ctx) {}

    // Told when the slot's connection has ended (closed by its peer, dropped, broken, or the
    // slot taken anew), with why in the words of a transfer's row: what a part held for it can
    // be let go. It may be told more than once for one connection.
    void onSlotClosed(std::function<void(int slot, const std::string& why)> h) {
        slotClosed_.push_back(std::move(h));
    }

    // Told first when the slot's connection ends by its peer's close, a break or the user's
    // drop, while its row still holds the peer: what waits to be said about it is said now.
    void onEnding(std::function<void(int slot)> h) { ending_.push_back(std::move(h)); }
    // Told when the connection check has found the slot connected: this node introduces
    // itself.
    void onChecked(std::function<void(int slot)> h) { checked_.push_back(std::move(h)); }
    // Told when the slot's peer has introduced itself: its row and its tree entry are there,
    // and the node is still answering its introduction.
    void onIdentified(std::function<void(int slot)> h) { identified_.push_back(std::move(h)); }
    // Told when the peer that had introduced itself on the slot has gone, before its row is
    // cleared: what came with its introduction goes.
    void onPeerGone(std::function<void(int slot)> h) { peerGone_.push_back(std::move(h)); }
    // Told when the node's connections have changed because the slot's peer left: the other
    // peers are to hear of it.
    void onPeerLeft(std::function<void(int slot)> h) { peerLeft_.push_back(std::move(h)); }

    // Start-up: the listener on slot 0. False when the port cannot be taken.
    bool openListener();
    void closeAll();

    void cmdConnect_Click(const std::string& connectionIP);
    void cmdDrop_Click();
    int isAlreadyConnected(const std::string& address) const;  // -1 or 0
    // The same for a node on another port: an open connection to that address and port.
    bool isConnectedTo(const std::string& host, int port) const;
    // The slot of an introduced peer at host reached on port: one this node connected to
    // there, or, for this node's own port, any connection with host; 0 for none.
    int introducedAt(const std::string& host, int port);
    void showConnectionCount();
    // The peer of the slot has introduced itself (its myInfo has been taken).
    void identified(int slot);
    bool isIdentified(int slot);
    const Admission& admission() const { return admission_; }
    // Connections that closed before their check and are still counted until it comes: their
    // slots may already hold others, so the count may run ahead of the slots by this many.
    int countedWithoutSlot() const {
        return static_cast<int>(std::count_if(deferred_.begin(), deferred_.end(),
                                              [](const DeferredCheck& c) { return c.counted; }));
    }
    // Closes the slot's connection as the user's drop does, line and contact lists included.
    void dropSlot(int slot) { drop(slot - 1); }
    // When the slot holds one end of a connection from this node to its own listener (an
    // address of this machine was typed, chosen or joined), both ends close, their counts go
    // back, and the transcript says so; true then. Nothing is introduced on such a connection.
    bool closeIfSelf(int slot);
    // The peer's frames broke the lane's rules (what says how): nothing it sends can be read
    // any more, so the connection closes as if the peer had gone.
    void laneBroken(int slot, const std::string& what);
    // The node will not go on with the slot's peer (line says why): the connection closes as
    // if the peer had gone.
    void closeSaying(int slot, const std::string& line);
    // Names the connection the slot holds now; a later connection on the slot has another.
    unsigned long connectionOf(int slot) { return life(slot).connection; }
    // The port the slot's connection was made to when this node made it to another port than
    // its own ("address:port" typed or chosen); 0 for any other connection.
    int otherPortOf(int slot) { return life(slot).otherPort; }

private:
    // Per slot: where it stands between connect or accept and close.
    struct Life {
        std::unique_ptr<platform::Timer> check;
        bool checkPending = false;
        std::int64_t checkDueMs = 0;
        bool counted = false;  // openCount includes this connection
        // Names the connection the slot holds now: a slot is reused, and a question asked
        // about one connection must not act on the next.
        unsigned long connection = 0;
        // Its peer has introduced itself: it has a row and a tree entry, whatever its name.
        bool identified = false;
        // Closes the connection if its peer has not introduced itself in time.
        std::unique_ptr<platform::Timer> deadline;
        // The address it was taken from while it waits for the introduction, else "".
        std::string waitingFrom;
        // Where an outgoing connection goes, as typed ("" for one accepted), and the port.
        std::string target;
        int targetPort = 0;
        int otherPort = 0;  // see otherPortOf
    };

    Life& life(int slot);
    void tellClosed(int slot, const std::string& why);
    static void tell(const std::vector<std::function<void(int)>>& hs, int slot);
    // The slot's connection is over (closed, dropped, failed, or the slot taken anew): what
    // it had half sent, queued or open goes.
    void forget(int slot);
    // The slot takes a new connection.
    void renew(int slot);
    // A closed slot from 1 up, or a new one; 0 when no slot can be had.
    int chooseSlot();
    void createSlot();
    void startCheck(int slot);
    void onCheck(int slot);
    // The user asked for the slot's connection (an outgoing connect), rather than a peer.
    bool byUser(int slot);
    // The chat entry's focus after a line: set for the user's own action, offered otherwise.
    void focusStep(bool user);
    // The check's failure as the transcript and the counter show it; counted: the connection
    // still held its count; user: the check ends the user's own connect.
    void sayCheckFailed(int slot, bool counted, bool user);
    // Why the slot's outgoing connect has not come through by its check, when that is known.
    void sayWhyNotConnected(int slot);
    // The connection's peer never answered: it goes and its count is given back.
    void closeUnanswered(int slot, bool user);
    void startDeadline(int slot);
    void onDeadline(int slot);
    // The connection no longer waits for its peer's introduction.
    void stopWaiting(Life& l);
    void onAcceptFailed();
    // A connection gone before its check: the check is still to tell that it failed and to
    // give its count back, but it needs the slot no more, and the slot takes the next one.
    void deferCheck(int slot);
    void onDeferredCheck();
    void onConnectionRequest(platform::RequestId id);
    void onPeerClose(int slot);
    void countDown();
    // The connection's count, if it still holds one, is taken back.
    void takeBackCount(Life& l);
    // The slot's check, if still to come, will not run.
    void cancelCheck(Life& l);
    void dropFrom(int row, bool matched);
    void dropAnswered(int row, const std::string& name, const std::string& ip,
                      unsigned long connection, bool yes);
    void drop(int row);
    void freeSlot(int slot);
    // The slot holding the other end of the slot's connection, when both are this node's; else 0.
    int selfPartner(int slot) const;

    Context& ctx_;
    std::vector<std::function<void(int slot, const std::string& why)>> slotClosed_;
    std::vector<std::function<void(int slot)>> ending_, checked_, identified_, peerGone_, peerLeft_;
    std::vector<Life> lives_;
    unsigned long lastConnection_ = 0;
    Admission admission_;
    struct DeferredCheck {
        int slot;
        std::int64_t dueMs;
        bool counted;
    };
    // In the order they are due: every check waits as long.
    std::deque<DeferredCheck> deferred_;
    std::unique_ptr<platform::Timer> deferredTimer_;
    bool fullSaid_ = false;  // the transcript has said the node is full, since the last accept
};

}  // namespace qb::core
