#pragma once
// Message boxes, questions and focus: the parts of the window the logic asks for directly.

#include <functional>
#include <string>

#include "platform/news.h"

namespace qb::platform {

// The answers to the question whether to save before something is lost.
enum class SaveAnswer { Save, DontSave, Cancel };

// The answers to the question what to do with a file that has the name of one coming in.
enum class ReplaceAnswer { Replace, KeepBoth, Cancel };

enum class BoxOrigin {
    User,     // caused by the user's own action
    Network,  // caused by a peer's message: may be dropped when too many wait
};

class View {
public:
    virtual ~View() = default;
    // Box with the title "Quinbarrow", no icon, one OK button. Never blocks: boxes are
    // shown in the order asked for, one at a time, after the handler has returned.
    virtual void messageBox(const std::string& text, BoxOrigin origin = BoxOrigin::User) = 0;
    // Yes/No question with the same title. answer(true) runs only for Yes, answer(false)
    // for No; either runs later, from the event loop.
    virtual void question(const std::string& text, std::function<void(bool yes)> answer) = 0;
    // Question with the buttons Save, Don't Save and Cancel, the same title, in the same
    // queue; Esc and the close box answer Cancel. answer runs later, from the event loop.
    virtual void saveQuestion(const std::string& text, std::function<void(SaveAnswer)> answer) = 0;
    // Question with the buttons Replace, Keep Both and Cancel, in the same queue; Esc and the
    // close box answer Cancel. A view with no one to ask (a node run by a script) answers
    // Replace, as a download asked for does without the question.
    virtual void replaceQuestion(const std::string& text,
                                 std::function<void(ReplaceAnswer)> answer) {
        (void)text;
        if (answer) answer(ReplaceAnswer::Replace);
    }
    // Input focus to a control by its object name ("txtSend", "txtConnection", ...), for a
    // step of the user's own action: the control's window comes to the front if another
    // window of the program is active.
    virtual void setFocus(const std::string& controlName) = 0;
    // Something happened that a user looking at another window would want to hear of. The
    // view decides whether and how to tell the desktop; a view without a desktop ignores it.
    virtual void news(const News&) {}
    // The focus a peer's message or the network's timing offers a control: it takes the focus
    // only where it is shown and no other text entry of its window holds the focus, and no
    // window is raised or activated for it. What the user is typing stays where it is typed.
    virtual void offerFocus(const std::string& controlName) = 0;
};

}  // namespace qb::platform
