#pragma once
// The chat transcript: read-only coloured text that only grows. Each append the logic announces
// is added at the end in place, so a long transcript costs nothing per line: plain-text layout
// lays out only the lines in view, where a rich-text document laid out every line it kept again
// when its oldest line went, once full. A red line stays
// red only until the next append, as the transcript's colouring has always behaved.
//
// What the widget shows is bounded; the logic keeps every line whole. A line shows its first
// maxShownLineChars characters and how many more there were, a word wider than the widget is
// broken where the widget ends, and the widget keeps the newest maxShownLines lines: laying
// out one word of a megabyte took minutes, and a long session would grow the widget without
// end.
//
// A view at the bottom stays at the bottom as lines come, whatever wrote them; one the user
// has scrolled up stays where the user put it, and a mark over its lower edge says how many
// lines wait below (a click on it goes down to them).

#include <QPlainTextEdit>
#include <QTextCursor>

class QToolButton;

#include "core/tree.h"

namespace qb::ui {

class TranscriptView : public QPlainTextEdit {
    Q_OBJECT
public:
    // Characters (UTF-16 code units) of one line the widget shows.
    static constexpr qsizetype maxShownLineChars = 4000;
    // Lines the widget keeps; the oldest go first.
    static constexpr int maxShownLines = 5000;
    // The mark counts up to this many lines below.
    static constexpr std::size_t linesBelowMax = 1'000'000;

    TranscriptView(core::Transcript& transcript, QWidget* parent = nullptr);

    // The text as the widget shows it: each line cut to maxShownLineChars, with
    // "… (N more characters)" after a line that was cut.
    static QString shown(const QString& text);

    // Whether the view keeps to the newest line; false while the user reads further up.
    bool following() const { return following_; }
    // Lines that came since the user scrolled up, which the mark counts.
    int linesBelow() const { return linesBelow_; }
    void scrollToNewest();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void append(const std::string& piece, bool red);
    // The text at the end, red or plain; the cursor after it.
    QTextCursor insertAtEnd(const QString& text, bool red);
    void scrolled(int value);
    void showMark();
    void placeMark();

    core::Transcript& transcript_;
    // The red line, kept as a cursor so that it stays on its text when the oldest lines go.
    QTextCursor red_;
    bool following_ = true;
    int linesBelow_ = 0;
    QToolButton* mark_;
};

}  // namespace qb::ui
