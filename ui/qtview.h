#pragma once
// The node's view on Qt: message boxes and questions shown one at a time, in the order they
// were asked for, once the event loop is free; focus by control name across the windows.
// Nothing here runs a nested event loop: a box is shown and the caller goes on.

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include "platform/view.h"
#include "ui/boxqueue.h"

class QWidget;

namespace qb::ui {

class QtView : public QObject, public platform::View {
    Q_OBJECT
public:
    explicit QtView(QObject* parent = nullptr);
    ~QtView() override;

    void messageBox(const std::string& text,
                    platform::BoxOrigin origin = platform::BoxOrigin::User) override;
    void question(const std::string& text, std::function<void(bool yes)> answer) override;
    void saveQuestion(const std::string& text,
                      std::function<void(platform::SaveAnswer)> answer) override;
    void replaceQuestion(const std::string& text,
                         std::function<void(platform::ReplaceAnswer)> answer) override;
    void setFocus(const std::string& controlName) override;
    void news(const platform::News& n) override {
        if (onNews) onNews(n);
    }
    // Where news goes: the desk that tells the desktop (see NewsDesk); none drops it.
    std::function<void(const platform::News&)> onNews;
    void offerFocus(const std::string& controlName) override;
    // A box the user types into: a line, a text box or a number box that can be edited.
    static bool isTextEntry(const QWidget* w);

    // The window the boxes are centred on; none centres them on the screen.
    void setBoxParent(QWidget* w) { boxParent_ = w; }
    // The node's code page, in which the boxes' texts are written.

    // For tests and diagnostics: the boxes still waiting, and the one on screen (or null).
    const BoxQueue& queue() const { return queue_; }
    QMessageBox* currentBox() const { return current_; }

private:
    // The control of that object name in any of the program's windows, or null.
    static QWidget* control(const std::string& controlName);
    void schedule();
    void showNext();
    void finished(int result);

    BoxQueue queue_;
    QPointer<QMessageBox> current_;
    std::function<void(bool)> currentAnswer_;
    std::function<void(platform::SaveAnswer)> currentSaveAnswer_;
    QPointer<QWidget> boxParent_;
    bool scheduled_ = false;
};

}  // namespace qb::ui
