/*
 * Stands in for a user's screen: it records boxes, questions and focus moves, and lets a test
 * answer. The three kinds of question share one queue and are answered oldest first, by the test
 * directly or by events on the scheduler. An answer runs the asker's callback, which may ask
 * again. The texts asked stay recorded after the answer, until cleared.
 */
#include "sim/platform/simview.h"

#include <stdexcept>

namespace qb::sim {

void SimView::messageBox(const std::string& text, platform::BoxOrigin origin) {
    boxes_.push_back(Box{text, origin});
}

void SimView::question(const std::string& text, std::function<void(bool yes)> answer) {
    questions_.push_back(text);
    pending_.push_back(Question{text, std::move(answer)});
    if (autoAnswer_) scheduleAutoAnswer();
}

void SimView::saveQuestion(const std::string& text,
                           std::function<void(platform::SaveAnswer)> answer) {
    questions_.push_back(text);
    // The callback that is filled in marks the kind of question; answer() picks its branch by it.
    pending_.push_back(Question{text, {}, std::move(answer)});
    if (autoAnswer_) scheduleAutoAnswer();
}

void SimView::replaceQuestion(const std::string& text,
                              std::function<void(platform::ReplaceAnswer)> answer) {
    questions_.push_back(text);
    pending_.push_back(Question{text, {}, {}, std::move(answer)});
    if (autoAnswer_) scheduleAutoAnswer();
}

void SimView::setFocus(const std::string& controlName) {
    focus_.push_back(controlName);
    typingIn_.clear();
}

// An offer gives way to typing in another control and is then not recorded; otherwise it acts as
// setFocus().
void SimView::offerFocus(const std::string& controlName) {
    if (!typingIn_.empty() && typingIn_ != controlName) return;
    setFocus(controlName);
}

const std::string& SimView::oldestQuestion() const {
    if (pending_.empty()) throw std::logic_error("no question is waiting for an answer");
    return pending_.front().text;
}

SimView::Question SimView::takeOldest() {
    if (pending_.empty()) throw std::logic_error("no question is waiting for an answer");
    // Off the queue first: the answer may ask the next question.
    Question question = std::move(pending_.front());
    pending_.pop_front();
    return question;
}

void SimView::answer(bool yes) {
    Question question = takeOldest();
    if (question.save)
        question.save(yes ? platform::SaveAnswer::Save : platform::SaveAnswer::DontSave);
    else if (question.replace)
        question.replace(yes ? platform::ReplaceAnswer::Replace
                             : platform::ReplaceAnswer::KeepBoth);
    else if (question.answer)
        question.answer(yes);
}

// The kind is checked before the question is taken, so a mismatch throws and leaves it waiting.
void SimView::answerSave(platform::SaveAnswer a) {
    if (pending_.empty() || !pending_.front().save)
        throw std::logic_error("no Save question is waiting for an answer");
    takeOldest().save(a);
}

void SimView::answerReplace(platform::ReplaceAnswer a) {
    if (pending_.empty() || !pending_.front().replace)
        throw std::logic_error("no Replace question is waiting for an answer");
    takeOldest().replace(a);
}

// Questions already waiting get one event each. An empty value stops the answers, as events look
// at the setting when they run.
void SimView::setAutoAnswer(std::optional<bool> yes) {
    if (yes && !scheduler_) throw std::logic_error("automatic answers need the scheduler");
    autoAnswer_ = yes;
    for (std::size_t i = 0; autoAnswer_ && i < pending_.size(); ++i) scheduleAutoAnswer();
}

// Waiting callbacks are dropped without being called; the automatic answer setting stays.
void SimView::clear() {
    boxes_.clear();
    questions_.clear();
    pending_.clear();
    focus_.clear();
    news_.clear();
}

void SimView::scheduleAutoAnswer() {
    // Never inside question(): the asking handler runs to its end first, as with a real box.
    scheduler_->after(0, [this] {
        // By now the question may have been answered by hand or cleared, hence the check. The
        // event holds a bare this, so the view must outlive it.
        if (autoAnswer_ && !pending_.empty()) answer(*autoAnswer_);
    });
}

}  // namespace qb::sim
