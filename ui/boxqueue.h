#pragma once
// The message boxes and questions waiting to be shown, first in first out. A box that a
// peer's message caused is dropped when enough of its kind already wait, so a flood of
// messages cannot pile up boxes without end; the user's own boxes and every question wait
// whatever the count.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/view.h"

namespace qb::ui {

// Boxes caused by the network that may wait at one time; one more is dropped.
constexpr std::size_t networkBoxesQueuedMax = 8;

struct PendingBox {
    std::string text;
    platform::BoxOrigin origin = platform::BoxOrigin::User;
    // Set for a Yes/No question: runs with the answer once the box is closed.
    std::function<void(bool yes)> answer;
    // Set for a Save / Don't Save / Cancel question instead.
    std::function<void(platform::SaveAnswer)> saveAnswer = {};
    // A three-way question whose buttons read Replace, Keep Both and Cancel (Save and Don't
    // Save stand for the first two).
    bool replace = false;

    bool isSaveQuestion() const { return static_cast<bool>(saveAnswer); }
    bool isQuestion() const { return static_cast<bool>(answer) || isSaveQuestion(); }
};

class BoxQueue {
public:
    // False when the box was dropped.
    bool push(PendingBox box);
    std::optional<PendingBox> pop();

    bool empty() const { return boxes_.empty(); }
    std::size_t size() const { return boxes_.size(); }
    std::size_t networkWaiting() const { return networkWaiting_; }
    std::size_t dropped() const { return dropped_; }
    const std::deque<PendingBox>& boxes() const { return boxes_; }

private:
    std::deque<PendingBox> boxes_;
    std::size_t networkWaiting_ = 0;
    std::size_t dropped_ = 0;
};

}  // namespace qb::ui
