/*
 * Follows a recorder's mode through text commands matched without regard to case, and passes
 * button clicks on unless it is closed.
 */
#include "silentrecorder.h"

#include <algorithm>
#include <cctype>

namespace qb::e2e {

void SilentRecorder::command(const std::string& command) {
    std::string c = command;
    std::transform(c.begin(), c.end(), c.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    const auto before = mode_;
    if (c == "open") mode_ = platform::RecorderMode::Open;
    if (c == "close") mode_ = platform::RecorderMode::Closed;
    // Opening twice calls onChange once, as the second "open" changes nothing.
    if (mode_ != before && onChange) onChange();
}

void SilentRecorder::press(platform::RecorderButton button) {
    if (mode_ == platform::RecorderMode::Closed) return;
    if (onButtonClick) onButtonClick(button);
}

}  // namespace qb::e2e
