#pragma once
// The window as far as the logic talks to it directly: boxes are recorded, questions wait
// for the test to answer them, focus changes are remembered.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/view.h"
#include "sim/platform/simscheduler.h"

namespace qb::sim {

class SimView final : public platform::View {
public:
    struct Box {
        std::string text;
        platform::BoxOrigin origin;
    };

    // The scheduler is needed only to answer questions automatically.
    explicit SimView(SimScheduler* scheduler = nullptr) : scheduler_(scheduler) {}

    void messageBox(const std::string& text,
                    platform::BoxOrigin origin = platform::BoxOrigin::User) override;
    void question(const std::string& text, std::function<void(bool yes)> answer) override;
    // Waits with the questions; answer(true) is Save and answer(false) Don't Save for it.
    void saveQuestion(const std::string& text,
                      std::function<void(platform::SaveAnswer)> answer) override;
    // Waits with the questions, for answerReplace; answer(true) is Replace, answer(false)
    // Keep Both.
    void replaceQuestion(const std::string& text,
                         std::function<void(platform::ReplaceAnswer)> answer) override;
    void setFocus(const std::string& controlName) override;
    void news(const platform::News& n) override { news_.push_back(n); }
    // Taken, and noted as setFocus is, unless the user types in another text entry.
    void offerFocus(const std::string& controlName) override;

    const std::vector<Box>& boxes() const { return boxes_; }
    // Every question asked, answered or not, in order.
    const std::vector<std::string>& questions() const { return questions_; }
    std::size_t pendingQuestions() const { return pending_.size(); }
    // The text of the oldest unanswered question; throws std::logic_error when none waits.
    const std::string& oldestQuestion() const;
    // Answers the oldest unanswered question; throws std::logic_error when none waits.
    void answer(bool yes);
    // Answers the oldest unanswered question, which must be a Save question; throws
    // std::logic_error otherwise.
    void answerSave(platform::SaveAnswer a);
    // Answers the oldest unanswered question, which must be a Replace question; throws
    // std::logic_error otherwise.
    void answerReplace(platform::ReplaceAnswer a);
    // From now on every question is answered so, from the event loop right after it was
    // asked (questions already waiting included); nullopt leaves them to answer() again.
    void setAutoAnswer(std::optional<bool> yes);

    // Every piece of news the node told, in order.
    const std::vector<platform::News>& newsTold() const { return news_; }
    const std::vector<std::string>& focusHistory() const { return focus_; }
    // The control that got the focus last ("" before any).
    std::string lastFocus() const { return focus_.empty() ? std::string() : focus_.back(); }
    // The user clicks into a text entry of the window (a folder box, the name box) and types
    // there: it holds the focus until the focus is set elsewhere.
    void typeIn(const std::string& entry) {
        focus_.push_back(entry);
        typingIn_ = entry;
    }

    void clear();

private:
    struct Question {
        std::string text;
        std::function<void(bool)> answer;
        std::function<void(platform::SaveAnswer)> save = {};        // set for a Save question
        std::function<void(platform::ReplaceAnswer)> replace = {};  // for a Replace question
    };

    Question takeOldest();

    void scheduleAutoAnswer();

    SimScheduler* scheduler_;
    std::vector<Box> boxes_;
    std::vector<std::string> questions_;
    std::deque<Question> pending_;
    std::optional<bool> autoAnswer_;
    std::vector<std::string> focus_;
    std::vector<platform::News> news_;
    std::string typingIn_;
};

}  // namespace qb::sim
