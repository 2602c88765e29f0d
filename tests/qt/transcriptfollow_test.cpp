// Where the transcript's view stands as lines come: at the bottom it goes along with every
// line, the plain lines of a transfer's end included; scrolled up it stays where the user put
// it and marks the lines that wait below.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <string>

#include "core/tree.h"
#include "ui/transcriptview.h"
#include "uinode.h"

namespace qb::qttest {
namespace {

constexpr int filledLines = 200;

// A transcript taller than its view, shown.
struct Shown {
    core::Transcript transcript;
    ui::TranscriptView view{transcript};

    Shown() {
        for (int i = 0; i < filledLines; ++i) transcript.appendLine("line " + std::to_string(i));
        view.resize(320, 140);
        view.show();
        QApplication::processEvents();
    }
    QScrollBar* bar() { return view.verticalScrollBar(); }
    bool atBottom() { return bar()->value() == bar()->maximum(); }
    QToolButton* mark() { return view.findChild<QToolButton*>(QStringLiteral("newLinesBelow")); }
    bool markShown() { return mark() && mark()->isVisible(); }
};

// The newest line lies within the view.
bool newestInSight(ui::TranscriptView& v) {
    QTextCursor end(v.document());
    end.movePosition(QTextCursor::End);
    const QRect at = v.cursorRect(end);
    return at.top() >= 0 && at.bottom() <= v.viewport()->height();
}

struct AppendCase {
    const char* what;
    bool red;
    bool moveCaret;  // false: a plain append, as a transfer's end is written
};

constexpr AppendCase appends[] = {
    {"a line with the caret", false, true},
    {"a transfer's end, as plain text", false, false},
    {"a red line", true, true},
};

TEST(TranscriptFollow, AtTheBottomTheViewGoesAlongWithEveryLine) {
    for (const AppendCase& c : appends) {
        SCOPED_TRACE(c.what);
        Shown s;
        ASSERT_TRUE(s.atBottom());
        s.transcript.appendLine("The download of setup.exe from Bob was cancelled.", c.red,
                                c.moveCaret);
        QApplication::processEvents();
        EXPECT_TRUE(s.atBottom());
        EXPECT_TRUE(newestInSight(s.view));
        EXPECT_FALSE(s.markShown());
    }
}

TEST(TranscriptFollow, ScrolledUpTheViewStaysAndMarksTheLinesBelow) {
    for (const AppendCase& c : appends) {
        SCOPED_TRACE(c.what);
        Shown s;
        s.bar()->setValue(s.bar()->maximum() / 2);  // the user reads further up
        const int at = s.bar()->value();
        // What the user selected there to copy stays selected.
        QTextCursor picked = s.view.cursorForPosition(QPoint(10, 10));
        picked.select(QTextCursor::LineUnderCursor);
        s.view.setTextCursor(picked);
        const QString selected = s.view.textCursor().selectedText();
        ASSERT_FALSE(selected.isEmpty());

        s.transcript.appendLine("Bob: are you there?", c.red, c.moveCaret);
        QApplication::processEvents();
        EXPECT_EQ(s.bar()->value(), at);
        EXPECT_FALSE(newestInSight(s.view));
        EXPECT_EQ(s.view.textCursor().selectedText(), selected);
        ASSERT_TRUE(s.markShown());
        EXPECT_EQ(s.mark()->text(), QStringLiteral("\u25BC 1 new line below"));

        // A line of two more: the mark counts the lines, not the appends.
        s.transcript.appendLine("one\r\ntwo", false, c.moveCaret);
        QApplication::processEvents();
        EXPECT_EQ(s.bar()->value(), at);
        EXPECT_EQ(s.mark()->text(), QStringLiteral("\u25BC 3 new lines below"));
        // The mark lies over the text, inside the view.
        EXPECT_TRUE(s.view.viewport()->geometry().contains(s.mark()->geometry()));
    }
}

TEST(TranscriptFollow, GoingDownToTheNewLinesTakesTheMarkAwayAndFollowsAgain) {
    enum class Down { ClickOnTheMark, ScrollByHand };
    for (const Down how : {Down::ClickOnTheMark, Down::ScrollByHand}) {
        SCOPED_TRACE(how == Down::ClickOnTheMark ? "click on the mark" : "scroll by hand");
        Shown s;
        s.bar()->setValue(0);
        s.transcript.appendLine("Bob: look at this");
        QApplication::processEvents();
        ASSERT_TRUE(s.markShown());
        if (how == Down::ClickOnTheMark)
            QTest::mouseClick(s.mark(), Qt::LeftButton);
        else
            s.bar()->setValue(s.bar()->maximum());
        QApplication::processEvents();
        EXPECT_TRUE(s.atBottom());
        EXPECT_FALSE(s.markShown());
        EXPECT_EQ(s.view.linesBelow(), 0);

        s.transcript.appendLine("Bob: and this", false, false);
        QApplication::processEvents();
        EXPECT_TRUE(s.atBottom());
        EXPECT_TRUE(newestInSight(s.view));
    }
}

// The widget keeps its newest lines only: once full, each line that comes takes the oldest
// away, and the text the user reads must not slide up by as many.
TEST(TranscriptFollow, OnceFullTheTextStaysUnderTheReaderAsTheOldestLinesGo) {
    core::Transcript transcript;
    ui::TranscriptView view{transcript};
    for (int i = 0; i < ui::TranscriptView::maxShownLines; ++i)
        transcript.appendLine("line " + std::to_string(i));
    view.resize(320, 140);
    view.show();
    QApplication::processEvents();
    view.verticalScrollBar()->setValue(2000);
    const auto topLine = [&] { return view.cursorForPosition(QPoint(5, 5)).block().text(); };
    const QString read = topLine();
    for (int i = 0; i < 10; ++i) transcript.appendLine("more " + std::to_string(i));
    QApplication::processEvents();
    EXPECT_EQ(topLine(), read);
    EXPECT_EQ(view.linesBelow(), 10);
}

// A transfer ends while the user looks at the Download page: back on the chat page, its lines
// are in sight.
TEST(TranscriptFollow, LinesThatCameWhileAnotherPageWasShownAreInSightOnTheChatPage) {
    UiNode ui;
    ui.window.show();
    QApplication::processEvents();
    ui.form().SSTab1 = 1;  // "Download"
    QApplication::processEvents();
    for (int i = 0; i < filledLines; ++i)
        ui.form().txtOutput.appendLine("line " + std::to_string(i), false, false);
    ui.form().txtOutput.appendLine("The download of setup.exe from Bob was cancelled.", false,
                                   false);
    ui.form().SSTab1 = 0;
    QApplication::processEvents();
    auto* view = ui.find<ui::TranscriptView>("txtOutput");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(newestInSight(*view));
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
}

}  // namespace
}  // namespace qb::qttest
