#include "ui/transcriptview.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>

#include "ui/text.h"

namespace qb::ui {

namespace {

// Characters as the user counts them: a pair of surrogates is one.
qsizetype charactersIn(QStringView s) {
    qsizetype n = 0;
    for (QChar c : s)
        if (!c.isLowSurrogate()) ++n;
    return n;
}

}  // namespace

QString TranscriptView::shown(const QString& text) {
    QString out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        const qsizetype stop = end < 0 ? text.size() : end;
        const QStringView line = QStringView(text).mid(from, stop - from);
        if (line.size() <= maxShownLineChars) {
            out += line;
        } else {
            qsizetype keep = maxShownLineChars;
            if (line[keep - 1].isHighSurrogate()) --keep;  // never half a character
            out += line.first(keep);
            out +=
                QStringLiteral("\u2026 (%1 more characters)").arg(charactersIn(line.sliced(keep)));
        }
        if (end < 0) break;
        out += QLatin1Char('\n');
        from = end + 1;
    }
    return out;
}

TranscriptView::TranscriptView(core::Transcript& transcript, QWidget* parent)
    : QPlainTextEdit(parent), transcript_(transcript) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setMaximumBlockCount(maxShownLines);
    setPlainText(shown(TextForm::utf8().decodeLines(transcript_.text())));
    moveCursor(QTextCursor::End);
    QPointer<TranscriptView> self(this);
    transcript_.onAppend([self](const std::string& piece, bool red) {
        if (self) self->append(piece, red);
    });
}

void TranscriptView::append(const std::string& piece, bool red) {
    if (!red_.isNull() && red_.hasSelection()) {
        QTextCharFormat plain;
        plain.setForeground(palette().text());
        red_.mergeCharFormat(plain);
    }
    red_ = QTextCursor();
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    const QString text = shown(TextForm::utf8().decodeLines(piece));
    QTextCharFormat f;
    f.setForeground(red ? QBrush(QColor(255, 0, 0)) : palette().text());
    c.insertText(text, f);
    if (red) {
        // Counted back from the end: the oldest lines may have gone with this append.
        red_ = c;
        red_.setPosition(c.position() - static_cast<int>(text.size()), QTextCursor::KeepAnchor);
    }
    // The caret follows only when the logic moved it to the end, which brings the newest
    // line into view; a plain append leaves the view where it was.
    if (transcript_.caret() == transcript_.text().size()) {
        setTextCursor(c);
        ensureCursorVisible();
    }
}

}  // namespace qb::ui
