#pragma once
// How every part of the node shows its results: transcript lines, log lines, status panels,
// the chat page, focus and message boxes, each the same everywhere.

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/forms.h"
#include "core/state.h"
#include "platform/platform.h"

namespace qb::core {

class ViewOps {
public:
    ViewOps(NodeState& st, MainForm& form, platform::View& view, platform::Clock& clock)
        : st_(st), form_(form), view_(view), clock_(clock) {
        form_.txtOutput.onAppend([this](const std::string& piece, bool) { countUnread(piece); });
        form_.SSTab1.onChange([this](const int& page) {
            if (page == chatPage) form_.unreadLines = 0;
        });
    }
    ViewOps(const ViewOps&) = delete;
    ViewOps& operator=(const ViewOps&) = delete;

    // The transcript is what the user reads, in UTF-8 as all the node's text.
    // Old text, CR LF and the line; the caret goes to the end. Focus does not move.
    void appendTranscriptLine(const std::string& line) { form_.txtOutput.appendLine(line); }
    // The same as text only: the caret is not touched.
    void plainTranscriptLine(const std::string& line) {
        form_.txtOutput.appendLine(line, false, false);
    }
    void redTranscriptLine(const std::string& line) { form_.txtOutput.appendLine(line, true); }
    void noticeLine(const std::string& line) { appendTranscriptLine(line); }

    // Characters typed into a control that went into its text as "?"; empty when all fit.
    void textNotHeld(const std::string& control, std::u32string unheld) {
        notHeld_[control] = std::move(unheld);
    }
    // The control's text goes out, to a node on the plain wire or to one that may be: the
    // transcript names what it could not carry, once for each set of characters.
    void sayNotSent(const std::string& control) {
        const auto it = notHeld_.find(control);
        if (it == notHeld_.end() || it->second.empty()) return;
        const std::u32string& set = it->second;
        if (std::find(said_.begin(), said_.end(), set) != said_.end()) return;
        if (said_.size() >= notHeldSetsRememberedMax) said_.pop_front();
        said_.push_back(set);
        noticeLine(std::string(notSentHead) + spaced(set));
    }
    // A text of the user's (the name, the welcome text) went in the code page to the node on
    // slot, which speaks only the plain wire: the transcript names what the page could not hold
    // of it, once for each such node (known by its address) and text.
    void sayNotSentTo(int slot, const std::string& what, const std::string& utf8) {
        const std::u32string unheld = st_.codePage.fromUtf8(utf8).unheld;
        if (unheld.empty() || !firstTold(addressOf(slot) + '\n' + what + '\n' + utf8)) return;
        noticeLine(
            "These characters of " + what + " cannot be sent to " + nodeOf(slot) +
            ", which speaks only the plain wire, and went to it as \"?\": " + spaced(unheld));
    }
    // Shared files whose names the code page cannot hold were left out of the listing the node
    // on slot, which speaks only the plain wire, was given: each named once for each such node.
    void sayNotOfferedTo(int slot, const std::vector<std::string>& names) {
        std::string list;
        for (const auto& n : names)
            if (firstTold(addressOf(slot) + "\nfile\n" + n)) list += (list.empty() ? "" : ", ") + n;
        if (list.empty()) return;
        noticeLine("These shared files are not offered to " + nodeOf(slot) +
                   ", which speaks only the plain wire, because the " + st_.codePage.name() +
                   " code page cannot hold their names: " + list);
    }
    // After a line of the user's own action: the focus goes to the chat entry.
    void focusSend() { view_.setFocus("txtSend"); }
    // After a line a peer's message or the network's timing wrote: the chat entry is offered
    // the focus only while the chat page is shown, and the view gives it only when no other
    // text entry holds it. A peer never moves what the user types into the chat, where every
    // peer would get it.
    void offerFocusSend() {
        if (form_.SSTab1.get() == chatPage) view_.offerFocus("txtSend");
    }
    // Adds the line when logging is on and the category box is ticked, at this moment.
    void addLogLine(int box, const std::string& text) {
        if ((st_.loggingEnabled & box) != 0) form_.lstLogging.add(text);
    }
    void addTimeLogLine() { addLogLine(form_.ChkTime, clock_.longTime()); }
    void setPanel(int panel, const std::string& text) { form_.StatusBar1.at(panel - 1) = text; }
    // The status bar's line says what the user's action did; text of this machine, UTF-8.
    void statusMessage(const std::string& utf8) { form_.statusMessage = utf8; }
    // For the user's own actions only: a peer's event never turns the page.
    void showChatPage() { form_.SSTab1 = chatPage; }
    // News for a user who may be looking elsewhere; nothing when the user has turned it off.
    void news(platform::News n) {
        if (form_.chkNotify.get() != 0) view_.news(n);
    }
    void messageBox(const std::string& text,
                    platform::BoxOrigin origin = platform::BoxOrigin::User) {
        view_.messageBox(text, origin);
    }
    void question(const std::string& text, std::function<void(bool)> answer) {
        view_.question(text, std::move(answer));
    }
    void saveQuestion(const std::string& text, std::function<void(platform::SaveAnswer)> answer) {
        view_.saveQuestion(text, std::move(answer));
    }
    void replaceQuestion(const std::string& text,
                         std::function<void(platform::ReplaceAnswer)> answer) {
        view_.replaceQuestion(text, std::move(answer));
    }
    platform::Clock& clock() { return clock_; }

private:
    static constexpr int chatPage = MainForm::chatPage;

    // Lines that come while the chat page is not shown wait there unread.
    void countUnread(const std::string& piece) {
        if (form_.SSTab1.get() == chatPage) return;
        const auto total =
            static_cast<std::size_t>(form_.unreadLines.get()) + Transcript::linesIn(piece);
        form_.unreadLines = static_cast<int>(std::min(total, unreadLinesMax));
    }
    // Beyond this the count says no more; it never wraps.
    static constexpr std::size_t unreadLinesMax = 1'000'000;
    static std::string spaced(std::u32string_view chars) {
        std::u32string list;
        for (const char32_t c : chars) {
            if (!list.empty()) list += U' ';
            list += c;
        }
        return encodeUtf8(list);
    }
    std::string addressOf(int slot) const {
        return st_.Winsock1.at(static_cast<std::size_t>(slot))->remoteHostIP();
    }
    // The peer's name, or its address before it has introduced itself.
    std::string nodeOf(int slot) const {
        const auto row = static_cast<std::size_t>(4 * (slot - 1));
        const std::string name = row < st_.lstNodes.size() ? st_.lstNodes[row] : std::string();
        return name.empty() ? addressOf(slot) : name;
    }
    // True the first time it is asked for what, of the last toldPlainMax things asked for.
    bool firstTold(const std::string& what) {
        if (std::find(toldPlain_.begin(), toldPlain_.end(), what) != toldPlain_.end()) return false;
        if (toldPlain_.size() >= toldPlainMax) toldPlain_.pop_front();
        toldPlain_.push_back(what);
        return true;
    }

    NodeState& st_;
    MainForm& form_;
    platform::View& view_;
    platform::Clock& clock_;
    // Per typing control, what its text could not hold; the sets named so far, at most
    // notHeldSetsRememberedMax of them (the oldest is forgotten and may be named again).
    static constexpr std::size_t notHeldSetsRememberedMax = 64;
    // Its notice: what reaches nodes that speak only the plain wire as "?".
    static constexpr std::string_view notSentHead =
        "These characters cannot be sent to nodes that speak only the plain wire and went to "
        "them as \"?\": ";
    std::map<std::string, std::u32string> notHeld_;
    std::deque<std::u32string> said_;
    // What was told of texts and files that reached plain nodes, by node and text.
    static constexpr std::size_t toldPlainMax = 1024;
    std::deque<std::string> toldPlain_;
};

}  // namespace qb::core
