#pragma once
// What peers ask this node to keep until a later message: the parts of files they say they
// hold (resumeFile), kept until the requestFile they belong to, and the requests that wait for
// a file number. Each is found by connection and name at once, whatever the others hold; all
// of a connection's go with it; and their names together stay within a budget of the node, so
// that no crowd of connections makes the node hold more than that.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qb::sharing {

// What a receiver says it holds of a file it asks for again.
struct ResumeClaim {
    std::uint64_t bytes = 0;
    std::string hash;
};

// A request of a peer that holds its share of the file numbers already: served once one of
// its transfers ends, in the order its requests came.
struct WaitingRequest {
    std::string name;
    int record = 0;  // the row of an offer the request takes up, 0 for none
    std::optional<ResumeClaim> claim;
};

// Bytes that the claims and waiting requests of all connections may hold together. Each
// counts its name and askEntryBytes for the rest of it.
constexpr std::size_t askedBytesBudget = 8 * 1024 * 1024;
constexpr std::size_t askEntryBytes = 96;

class PeerAsks {
public:
    // perSlotMax: claims, and waiting requests, one connection may have at once.
    explicit PeerAsks(std::size_t perSlotMax, std::size_t budgetBytes = askedBytesBudget);

    // A waiting request that gave way to the budget: the caller refuses it.
    std::function<void(int slot, WaitingRequest&)> onWaitingDropped;

    // The slot's claim for name, in place of one it made before; its oldest goes when it has
    // perSlotMax. False when the budget refused it.
    bool claim(int slot, const std::string& name, ResumeClaim c);
    // The slot's claim for name, taken out.
    std::optional<ResumeClaim> takeClaim(int slot, const std::string& name);
    std::size_t claims(int slot) const;

    std::size_t waiting(int slot) const;
    // Queues a request behind the slot's others; false when the budget refused it.
    bool wait(int slot, WaitingRequest request);
    // The slot's oldest waiting request, taken out; the slot must have one.
    WaitingRequest takeWaiting(int slot);
    // The slots with requests waiting, lowest first.
    const std::set<int>& waitingSlots() const { return waitingSlots_; }

    // The slot's connection is gone: its claims go, its waiting requests are given back.
    std::vector<WaitingRequest> dropSlot(int slot);

    // What the claims and waiting requests hold, all of them and those of one slot.
    std::size_t bytes() const { return bytes_; }
    std::size_t bytesOf(int slot) const;

private:
    using Claims = std::list<std::pair<std::string, ResumeClaim>>;  // oldest first
    struct Slot {
        Claims claims;
        // By name: the key looks at the name its entry holds.
        std::unordered_map<std::string_view, Claims::iterator> byName;
        std::deque<WaitingRequest> waiting;
        std::size_t bytes = 0;
    };
    static std::size_t cost(const std::string& name) { return name.size() + askEntryBytes; }
    Slot* find(int slot);
    const Slot* find(int slot) const;
    Slot& at(int slot);
    void add(int slot, Slot& s, std::size_t bytes);
    void remove(int slot, Slot& s, std::size_t bytes);
    void dropOldestClaim(int slot, Slot& s);
    // Makes room for bytes more of slot's: another slot holding more gives way, its claims
    // first; false when slot itself holds the most.
    bool room(int slot, std::size_t bytes);

    std::size_t perSlotMax_;
    std::size_t budget_;
    std::size_t bytes_ = 0;
    // By slot number. A deque: growing it moves no slot, whose index points into its list.
    std::deque<Slot> slots_;
    std::set<std::pair<std::size_t, int>> held_;  // (bytes, slot) of every slot holding some
    std::set<int> waitingSlots_;
};

}  // namespace qb::sharing
