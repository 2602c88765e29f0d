/*
 * Stores each slot's claims and waiting requests and charges their cost against one shared budget.
 * Both claim and wait ask room first, which evicts entries of the heaviest slot until the newcomer
 * fits or is refused, then store the entry and charge it with add. Whatever takes an entry out
 * credits it with remove. Only add and remove change the slot's total, the overall total and
 * held_, which must always agree.
 */
#include "sharing/peerasks.h"

namespace qb::sharing {

PeerAsks::PeerAsks(std::size_t perSlotMax, std::size_t budgetBytes)
    : perSlotMax_(perSlotMax), budget_(budgetBytes) {}

PeerAsks::Slot* PeerAsks::find(int slot) {
    const auto k = static_cast<std::size_t>(slot);
    return slot >= 0 && k < slots_.size() ? &slots_[k] : nullptr;
}

const PeerAsks::Slot* PeerAsks::find(int slot) const {
    const auto k = static_cast<std::size_t>(slot);
    return slot >= 0 && k < slots_.size() ? &slots_[k] : nullptr;
}

PeerAsks::Slot& PeerAsks::at(int slot) {
    const auto k = static_cast<std::size_t>(slot);
    if (k >= slots_.size()) slots_.resize(k + 1);
    return slots_[k];
}

void PeerAsks::add(int slot, Slot& s, std::size_t bytes) {
    // held_ is sorted by total, so the pair must be erased under the old total before that
    // changes: a slot 4 going from 100 to 200 bytes swaps {100, 4} for {200, 4}.
    if (s.bytes > 0) held_.erase({s.bytes, slot});
    s.bytes += bytes;
    bytes_ += bytes;
    held_.insert({s.bytes, slot});
}

void PeerAsks::remove(int slot, Slot& s, std::size_t bytes) {
    held_.erase({s.bytes, slot});
    s.bytes -= bytes;
    bytes_ -= bytes;
    if (s.bytes > 0) held_.insert({s.bytes, slot});
}

void PeerAsks::dropOldestClaim(int slot, Slot& s) {
    auto& oldest = s.claims.front();
    remove(slot, s, cost(oldest.first));
    // The map's key is a view into the list entry's name, so the map entry goes before the list
    // entry.
    s.byName.erase(oldest.first);
    s.claims.pop_front();
}

bool PeerAsks::room(int slot, std::size_t bytes) {
    while (bytes_ + bytes > budget_) {
        if (held_.empty()) return false;
        const auto [most, holder] = *held_.rbegin();
        // The one asking holds the most (with what it asks for): it is refused, as the
        // connection holding the most gives way in the node's other budgets.
        if (holder == slot || most <= bytesOf(slot) + bytes) return false;
        Slot& s = slots_[static_cast<std::size_t>(holder)];
        if (!s.claims.empty()) {
            dropOldestClaim(holder, s);
            continue;
        }
        // A slot listed in held_ has bytes charged, so without claims it must have a waiting
        // request.
        WaitingRequest dropped = std::move(s.waiting.front());
        s.waiting.pop_front();
        if (s.waiting.empty()) waitingSlots_.erase(holder);
        remove(holder, s, cost(dropped.name));
        if (onWaitingDropped) onWaitingDropped(holder, dropped);
    }
    return true;
}

bool PeerAsks::claim(int slot, const std::string& name, ResumeClaim c) {
    Slot& s = at(slot);
    if (const auto it = s.byName.find(name); it != s.byName.end()) {
        // The earlier claim is credited before the limit and budget are checked, so it stays gone
        // even if the new one is refused.
        remove(slot, s, cost(name));
        const auto entry = it->second;
        s.byName.erase(it);
        s.claims.erase(entry);
    }
    if (s.claims.size() >= perSlotMax_) dropOldestClaim(slot, s);
    if (!room(slot, cost(name))) return false;
    s.claims.emplace_back(name, std::move(c));
    const auto entry = std::prev(s.claims.end());
    // The key must view the stored name, as the parameter may not outlive this call.
    s.byName.emplace(entry->first, entry);
    add(slot, s, cost(name));
    return true;
}

std::optional<ResumeClaim> PeerAsks::takeClaim(int slot, const std::string& name) {
    Slot* s = find(slot);
    if (!s) return std::nullopt;
    const auto it = s->byName.find(name);
    if (it == s->byName.end()) return std::nullopt;
    const auto entry = it->second;
    ResumeClaim c = std::move(entry->second);
    remove(slot, *s, cost(entry->first));
    s->byName.erase(it);
    s->claims.erase(entry);
    return c;
}

std::size_t PeerAsks::claims(int slot) const {
    const Slot* s = find(slot);
    return s ? s->claims.size() : 0;
}

std::size_t PeerAsks::waiting(int slot) const {
    const Slot* s = find(slot);
    return s ? s->waiting.size() : 0;
}

bool PeerAsks::wait(int slot, WaitingRequest request) {
    const std::size_t bytes = cost(request.name);
    if (!room(slot, bytes)) return false;
    Slot& s = at(slot);
    s.waiting.push_back(std::move(request));
    waitingSlots_.insert(slot);
    add(slot, s, bytes);
    return true;
}

WaitingRequest PeerAsks::takeWaiting(int slot) {
    Slot& s = at(slot);
    WaitingRequest r = std::move(s.waiting.front());
    s.waiting.pop_front();
    if (s.waiting.empty()) waitingSlots_.erase(slot);
    remove(slot, s, cost(r.name));
    return r;
}

std::vector<WaitingRequest> PeerAsks::dropSlot(int slot) {
    Slot* s = find(slot);
    if (!s) return {};
    std::vector<WaitingRequest> waiting(std::make_move_iterator(s->waiting.begin()),
                                        std::make_move_iterator(s->waiting.end()));
    // The names were moved out above, so the charge is released as one total instead of being
    // recomputed per entry.
    if (s->bytes > 0) remove(slot, *s, s->bytes);
    waitingSlots_.erase(slot);
    // Its room goes too: a crowd of connections that came and went leaves nothing held.
    Claims().swap(s->claims);
    std::unordered_map<std::string_view, Claims::iterator>().swap(s->byName);
    std::deque<WaitingRequest>().swap(s->waiting);
    return waiting;
}

std::size_t PeerAsks::bytesOf(int slot) const {
    const Slot* s = find(slot);
    return s ? s->bytes : 0;
}

}  // namespace qb::sharing
