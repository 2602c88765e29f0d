#pragma once
// How every part of the node shows its results: transcript lines, log lines, status panels,
// the chat page, focus and message boxes, each the same everywhere.

#include <functional>
#include <string>

#include "core/forms.h"
#include "core/state.h"
#include "platform/platform.h"

namespace qb::core {

class ViewOps {
public:
    ViewOps(NodeState& st, MainForm& form, platform::View& view, platform::Clock& clock)
        : st_(st), form_(form), view_(view), clock_(clock) {}

    // Old text, CR LF and the line; the caret goes to the end. Focus does not move.
    void appendTranscriptLine(const std::string& line) { form_.txtOutput.appendLine(line); }
    // The same as text only: the caret is not touched.
    void plainTranscriptLine(const std::string& line) {
        form_.txtOutput.appendLine(line, false, false);
    }
    void redTranscriptLine(const std::string& line) { form_.txtOutput.appendLine(line, true); }
    void focusSend() { view_.setFocus("txtSend"); }
    // Adds the line when logging is on and the category box is ticked, at this moment.
    void addLogLine(int box, const std::string& text) {
        if ((st_.loggingEnabled & box) != 0) form_.lstLogging.add(text);
    }
    void addTimeLogLine() { addLogLine(form_.ChkTime, clock_.longTime()); }
    void setPanel(int panel, const std::string& text) { form_.StatusBar1.at(panel - 1) = text; }
    void showChatPage() { form_.SSTab1 = 0; }
    void messageBox(const std::string& text,
                    platform::BoxOrigin origin = platform::BoxOrigin::User) {
        view_.messageBox(text, origin);
    }
    void question(const std::string& text, std::function<void(bool)> answer) {
        view_.question(text, std::move(answer));
    }
    platform::Clock& clock() { return clock_; }

private:
    NodeState& st_;
    MainForm& form_;
    platform::View& view_;
    platform::Clock& clock_;
};

}  // namespace qb::core
