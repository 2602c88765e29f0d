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

#include <QPlainTextEdit>
#include <QTextCursor>

#include "core/tree.h"

namespace qb::ui {

class TranscriptView : public QPlainTextEdit {
    Q_OBJECT
public:
    // Characters (UTF-16 code units) of one line the widget shows.
    static constexpr qsizetype maxShownLineChars = 4000;
    // Lines the widget keeps; the oldest go first.
    static constexpr int maxShownLines = 5000;

    TranscriptView(core::Transcript& transcript, QWidget* parent = nullptr);

    // The text as the widget shows it: each line cut to maxShownLineChars, with
    // "… (N more characters)" after a line that was cut.
    static QString shown(const QString& text);

private:
    void append(const std::string& piece, bool red);

    core::Transcript& transcript_;
    // The red line, kept as a cursor so that it stays on its text when the oldest lines go.
    QTextCursor red_;
};

}  // namespace qb::ui
