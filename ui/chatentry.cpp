/*
 * Looks at Enter before the base class does: with Ctrl it breaks the line and onKeyPress is not
 * asked, otherwise onKeyPress decides, and an empty or refusing handler leaves the key to normal
 * typing.
 */
#include "ui/chatentry.h"

#include <QKeyEvent>

#include "ui/heldenterfilter.h"

namespace qb::ui {

ChatEntry::ChatEntry(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    HeldEnterFilter::install(this);
}

void ChatEntry::keyPressEvent(QKeyEvent* e) {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (enter && (e->modifiers() & Qt::ControlModifier)) {
        insertPlainText(QStringLiteral("\n"));
        e->accept();
        return;
    }
    if (enter && onKeyPress && onKeyPress(13)) {
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

}  // namespace qb::ui
