/*
 * Queues frames in one deque per key and hands them out one at a time in turns, with push, drop,
 * next and clear all keeping bytes_ equal to the sizes still waiting.
 */
#include "core/streamqueue.h"

#include <utility>

namespace qb::core {

void StreamQueue::push(int key, std::string frame) {
    bytes_ += frame.size();
    waiting_[key].push_back(std::move(frame));
}

void StreamQueue::drop(int key) {
    const auto it = waiting_.find(key);
    if (it == waiting_.end()) return;
    for (const auto& f : it->second) bytes_ -= f.size();
    waiting_.erase(it);
}

void StreamQueue::keys(std::vector<int>& keys) const {
    keys.clear();
    for (const auto& [key, frames] : waiting_) keys.push_back(key);
}

void StreamQueue::clear() {
    waiting_.clear();
    bytes_ = 0;
}

bool StreamQueue::next(std::size_t unwritten, std::string& frame) {
    if (waiting_.empty()) return false;
    // Round the streams in the order of their keys, starting after the one that went last
    // once its turn is over.
    auto it = waiting_.find(lastKey_);
    if (it == waiting_.end() || turnUsed_ >= streamTurnFrames) {
        it = waiting_.upper_bound(lastKey_);
        if (it == waiting_.end()) it = waiting_.begin();
    }
    const std::size_t size = it->second.front().size();
    // Refused before anything changes: with 100000 unwritten, a 40000-byte frame would pass
    // 131072, so it stays at the front.
    if (unwritten > 0 && unwritten + size > streamSocketBytesMax) return false;
    frame = std::move(it->second.front());
    it->second.pop_front();
    bytes_ -= size;
    // A lone stream counts on past streamTurnFrames, so one that joins it goes next.
    turnUsed_ = it->first == lastKey_ ? turnUsed_ + 1 : 1;
    lastKey_ = it->first;
    // front() above needs every deque left in the map to hold a frame.
    if (it->second.empty()) waiting_.erase(it);
    return true;
}

}  // namespace qb::core
