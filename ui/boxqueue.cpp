/*
 * Keeps a count of waiting network boxes beside the queue; push and pop must use the same test for
 * what counts, or the limit would drift from what really waits.
 */
#include "ui/boxqueue.h"

namespace qb::ui {

bool BoxQueue::push(PendingBox box) {
    const bool network = box.origin == platform::BoxOrigin::Network && !box.isQuestion();
    if (network && networkWaiting_ >= networkBoxesQueuedMax) {
        ++dropped_;
        return false;
    }
    if (network) ++networkWaiting_;
    boxes_.push_back(std::move(box));
    return true;
}

std::optional<PendingBox> BoxQueue::pop() {
    if (boxes_.empty()) return std::nullopt;
    PendingBox box = std::move(boxes_.front());
    boxes_.pop_front();
    if (box.origin == platform::BoxOrigin::Network && !box.isQuestion()) --networkWaiting_;
    return box;
}

}  // namespace qb::ui
