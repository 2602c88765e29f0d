#include "ui/transcriptview.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>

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

    mark_ = new QToolButton(this);
    mark_->setObjectName(QStringLiteral("newLinesBelow"));
    mark_->setAutoRaise(false);
    mark_->setCursor(Qt::PointingHandCursor);
    mark_->setToolTip(QStringLiteral("Go down to the newest line"));
    mark_->setStyleSheet(QStringLiteral(
        "QToolButton { background: palette(highlight); color: palette(highlighted-text);"
        " border: none; border-radius: 8px; padding: 1px 8px; }"));
    mark_->hide();
    connect(mark_, &QToolButton::clicked, this, &TranscriptView::scrollToNewest);

    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &TranscriptView::scrolled);
    // The range grows with each line and whenever the layout catches up (a page shown, a
    // width changed): a view that follows goes along.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (following_) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    });

    QPointer<TranscriptView> self(this);
    transcript_.onAppend([self](const std::string& piece, bool red) {
        if (self) self->append(piece, red);
    });
}

void TranscriptView::scrollToNewest() {
    following_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TranscriptView::scrolled(int value) {
    following_ = value >= verticalScrollBar()->maximum();
    if (!following_) return;
    linesBelow_ = 0;
    mark_->hide();
}

void TranscriptView::showMark() {
    mark_->setText(linesBelow_ == 1 ? QStringLiteral("\u25BC 1 new line below")
                                    : QStringLiteral("\u25BC %1 new lines below").arg(linesBelow_));
    mark_->adjustSize();
    placeMark();
    mark_->show();
    mark_->raise();
}

void TranscriptView::placeMark() {
    // Over the lower edge of the text, clear of the scroll bar.
    const QRect area = viewport()->geometry();
    mark_->move(area.right() - mark_->width() - 4, area.bottom() - mark_->height() - 4);
}

void TranscriptView::resizeEvent(QResizeEvent* e) {
    QPlainTextEdit::resizeEvent(e);
    placeMark();
}

void TranscriptView::showEvent(QShowEvent* e) {
    QPlainTextEdit::showEvent(e);
    // Lines that came while the page was not shown: the layout has them now.
    if (following_) scrollToNewest();
}

QTextCursor TranscriptView::insertAtEnd(const QString& text, bool red) {
    if (!red_.isNull() && red_.hasSelection()) {
        QTextCharFormat plain;
        plain.setForeground(palette().text());
        red_.mergeCharFormat(plain);
    }
    red_ = QTextCursor();
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    QTextCharFormat f;
    f.setForeground(red ? QBrush(QColor(255, 0, 0)) : palette().text());
    c.insertText(text, f);
    if (red) {
        // Counted back from the end: the oldest lines may have gone with this append.
        red_ = c;
        red_.setPosition(c.position() - static_cast<int>(text.size()), QTextCursor::KeepAnchor);
    }
    return c;
}

void TranscriptView::append(const std::string& piece, bool red) {
    const QString text = shown(TextForm::utf8().decodeLines(piece));
    // Where the reader's view starts: once the widget is full, the oldest lines go with this
    // append, and the text would slide up under the reader.
    const QTextBlock top = firstVisibleBlock();
    const int topNumber = top.blockNumber();
    const int intoTop = verticalScrollBar()->value() - top.firstLineNumber();
    const int blocksBefore = document()->blockCount();
    const QTextCursor c = insertAtEnd(text, red);
    if (!following_) {
        // The user reads further up: the view, the caret and a selection stay as they are.
        const int gone = blocksBefore + static_cast<int>(text.count(QLatin1Char('\n'))) -
                         document()->blockCount();
        if (gone > 0) {
            const QTextBlock same = document()->findBlockByNumber(std::max(0, topNumber - gone));
            verticalScrollBar()->setValue(same.firstLineNumber() + intoTop);
        }
        const std::size_t below =
            static_cast<std::size_t>(linesBelow_) + core::Transcript::linesIn(piece);
        linesBelow_ = static_cast<int>(std::min(below, linesBelowMax));
        showMark();
        return;
    }
    // The caret goes to the end when the logic moved it there, unless the user has text
    // selected; the view goes to the newest line either way.
    if (transcript_.caret() == transcript_.text().size() && !textCursor().hasSelection())
        setTextCursor(c);
    scrollToNewest();
}

}  // namespace qb::ui
