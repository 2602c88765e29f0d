#include "ui/transcriptview.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>

#include "ui/text.h"

namespace qb::ui {

TranscriptView::TranscriptView(core::Transcript& transcript, QWidget* parent)
    : QTextEdit(parent), transcript_(transcript) {
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setPlainText(TextForm::utf8().decodeLines(transcript_.text()));
    moveCursor(QTextCursor::End);
    QPointer<TranscriptView> self(this);
    transcript_.onAppend([self](const std::string& piece, bool red) {
        if (self) self->append(piece, red);
    });
}

void TranscriptView::append(const std::string& piece, bool red) {
    QTextCursor c(document());
    if (redStart_ >= 0) {
        c.setPosition(redStart_);
        c.setPosition(redEnd_, QTextCursor::KeepAnchor);
        QTextCharFormat plain;
        plain.setForeground(palette().text());
        c.mergeCharFormat(plain);
        redStart_ = redEnd_ = -1;
    }
    c.movePosition(QTextCursor::End);
    const int start = c.position();
    QTextCharFormat f;
    f.setForeground(red ? QBrush(QColor(255, 0, 0)) : palette().text());
    c.insertText(TextForm::utf8().decodeLines(piece), f);
    if (red) {
        redStart_ = start;
        redEnd_ = c.position();
    }
    // The caret follows only when the logic moved it to the end, which brings the newest
    // line into view; a plain append leaves the view where it was.
    if (transcript_.caret() == transcript_.text().size()) {
        setTextCursor(c);
        ensureCursorVisible();
    }
}

}  // namespace qb::ui
