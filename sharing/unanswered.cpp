#include "sharing/unanswered.h"

#include <algorithm>

namespace qb::sharing {

UnansweredAsk& Unanswered::add(int s, const std::string& name, UnansweredAsk::Direction d,
                               core::Sender::MessageNumber ask, bool peerUpload) {
    // A peer that keeps offering files it never sends must not grow the list without end: the
    // slot's oldest wait goes first.
    const auto ofSlot = std::count_if(asks_.begin(), asks_.end(),
                                      [s](const UnansweredAsk& p) { return p.slot == s; });
    if (static_cast<std::size_t>(ofSlot) >= unansweredPerSlotMax) {
        const auto oldest = std::find_if(asks_.begin(), asks_.end(),
                                         [s](const UnansweredAsk& p) { return p.slot == s; });
        rows_.fail(oldest->record, "too many others are waiting on that connection");
        asks_.erase(oldest);
    }
    asks_.push_back({s, name, d, ask, peerUpload});
    return asks_.back();
}

std::optional<UnansweredAsk> Unanswered::take(int s, const std::string& name,
                                              UnansweredAsk::Direction d) {
    const auto it = std::find_if(asks_.begin(), asks_.end(), [&](const UnansweredAsk& p) {
        return p.slot == s && p.direction == d && p.name == name;
    });
    if (it == asks_.end()) return std::nullopt;
    const UnansweredAsk taken = *it;
    asks_.erase(it);
    // The peer answers only what it has read whole.
    transport_.answered(s, taken.ask);
    return taken;
}

void Unanswered::forgetRow(int record) {
    std::erase_if(asks_, [record](const UnansweredAsk& p) { return p.record == record; });
}

void Unanswered::slotClosed(int slot, const std::string& reason) {
    for (UnansweredAsk& p : asks_)
        if (p.slot == slot) rows_.fail(p.record, reason);
    std::erase_if(asks_, [slot](const UnansweredAsk& p) { return p.slot == slot; });
}

}  // namespace qb::sharing
