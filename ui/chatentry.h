#pragma once
// A several-line entry box whose Enter key is offered to the logic as character code 13
// before it is typed; when the logic takes it, it is not typed. Ctrl+Enter still breaks the
// line, as a line feed. Enter held down acts once.

#include <QPlainTextEdit>
#include <functional>

namespace qb::ui {

class ChatEntry : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ChatEntry(QWidget* parent = nullptr);

    // KeyPress with the character code; true when the key was handled and must not be typed.
    std::function<bool(int keyAscii)> onKeyPress;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace qb::ui
