#pragma once
// The node's message boxes and questions as lines of text, for a node that has no windows.
// Every question is answered Yes from the event loop, as a user who clicks through would.

#include <functional>
#include <string>
#include <utility>

#include "platform/view.h"

namespace qb::e2e {

class RecordingView : public platform::View {
public:
    using Emit = std::function<void(const std::string& line)>;
    explicit RecordingView(Emit sink) : emit_(std::move(sink)) {}

    void messageBox(const std::string& text, platform::BoxOrigin origin) override;
    void question(const std::string& text, std::function<void(bool yes)> answer) override;
    // Answered Save, as Yes is.
    void saveQuestion(const std::string& text,
                      std::function<void(platform::SaveAnswer)> answer) override;
    void setFocus(const std::string&) override {}
    void offerFocus(const std::string&) override {}

    int boxes() const { return boxes_; }

private:
    Emit emit_;
    int boxes_ = 0;
};

// Text as one printable line: bytes outside printable ASCII, and the backslash, become \xNN.
std::string escaped(const std::string& text);

}  // namespace qb::e2e
