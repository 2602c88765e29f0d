// Message boxes and questions on Qt: never blocking, one at a time in order, a bound on
// boxes from the network, and focus by control name.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <optional>
#include <vector>

#include "eventloop.h"
#include "uinode.h"

namespace qb::qttest {
namespace {

using platform::BoxOrigin;

// Drives a QtView through a real event loop and checks what the user would see and what the caller
// is told. A request returns at once and the box appears once the loop turns, so the box tests
// ask, call waitForBox() to let the loop run, check the box, then close it and let the loop run
// again. GoogleTest builds a new fixture for each test, so view_ starts without leftover boxes.
// The focus test at the end uses its own UiNode, because it needs a window with tabs.
class QtViewTest : public ::testing::Test {
protected:
    QMessageBox* waitForBox() {
        spinUntil([&] { return view_.currentBox() != nullptr && view_.currentBox()->isVisible(); },
                  2000);
        return view_.currentBox();
    }
    void closeBox(QMessageBox* box) {
        box->button(QMessageBox::Ok)->click();
        spinUntil([&] { return view_.currentBox() != box; }, 2000);
    }
    ui::QtView view_;
};

TEST_F(QtViewTest, ABoxIsShownFromTheEventLoopWithTheTitleAndOnlyOk) {
    view_.messageBox("File not found.");
    // The caller has gone on; nothing is on screen yet.
    EXPECT_EQ(view_.currentBox(), nullptr);
    QMessageBox* box = waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Quinbarrow"));
    EXPECT_EQ(box->text(), QStringLiteral("File not found."));
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    // Equality, not a flag test: a second button beside Ok would fail here.
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    // The program's windows stay usable while it is up.
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    closeBox(box);
    EXPECT_TRUE(view_.queue().empty());
}

TEST_F(QtViewTest, MarkupInAMessageIsShownAsItStands) {
    view_.messageBox("<b>Ann</b> & co", BoxOrigin::Network);
    QMessageBox* box = waitForBox();
    ASSERT_NE(box, nullptr);
    // Under Qt's default, AutoText, this string would be taken for rich text and drawn as a bold
    // Ann without the tags.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("<b>Ann</b> & co"));
}

TEST_F(QtViewTest, ALongRunWithoutSpacesWrapsLikeWords) {
    // The longest text a peer can put in a box, once without a space and once with some.
    const std::string run(200, 'A');
    std::string words = run;
    // Spaces land at 40, 81, 122 and 163, giving four words of 40 letters and a last one of 36;
    // the length stays 200, so the two widths can be compared.
    for (std::size_t i = 40; i < words.size(); i += 41) words[i] = ' ';
    std::vector<int> widths;
    for (const std::string& text : {run, words}) {
        view_.messageBox(text, BoxOrigin::Network);
        QMessageBox* box = waitForBox();
        ASSERT_NE(box, nullptr);
        QString shown = box->text();
        // Zero-width spaces are allowed in the box text as invisible places to break a line; with
        // them taken out, the text must match what was sent.
        shown.remove(QChar(0x200B));
        EXPECT_EQ(shown.toStdString(), text) << "nothing visible is added or lost";
        widths.push_back(box->sizeHint().width());
        closeBox(box);
    }
    // Multiplying before dividing keeps the quarter of slack in whole numbers: a width of 400 for
    // the words allows up to 500 for the run.
    EXPECT_LE(widths[0], widths[1] * 5 / 4) << "the run is no wider than words of its length";
}

TEST_F(QtViewTest, BoxesFollowOneAnotherInTheOrderAsked) {
    view_.messageBox("first");
    view_.messageBox("second", BoxOrigin::Network);
    view_.messageBox("third");
    for (const char* text : {"first", "second", "third"}) {
        QMessageBox* box = waitForBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8(text));
        // Turning the loop gives a box that jumps the queue the chance to show itself before the
        // check.
        spinFor(20);
        EXPECT_EQ(view_.currentBox(), box);  // the next waits until this one is closed
        closeBox(box);
    }
}

TEST_F(QtViewTest, AFloodOfNetworkBoxesIsCutToTheBound) {
    view_.messageBox("mine");
    for (int i = 0; i < 50; ++i)
        view_.messageBox("from a peer " + std::to_string(i), BoxOrigin::Network);
    // The loop has not run since the first request, so nothing has left the queue. The bound
    // counts network boxes alone; "mine" is the one extra in size().
    EXPECT_EQ(view_.queue().networkWaiting(), ui::networkBoxesQueuedMax);
    EXPECT_EQ(view_.queue().size(), ui::networkBoxesQueuedMax + 1);
    int shown = 0;
    std::string last;
    while (QMessageBox* box = waitForBox()) {
        ++shown;
        last = box->text().toStdString();
        closeBox(box);
        // Both must hold, as there can be a moment with no current box while others still wait.
        // Leaving here also spares a last waitForBox() that could end only by running out of time.
        if (view_.queue().empty() && !view_.currentBox()) break;
    }
    EXPECT_EQ(shown, static_cast<int>(ui::networkBoxesQueuedMax) + 1);
    // Numbering starts at 0, so a bound of 8 would end with "from a peer 7": the earliest are kept
    // and the later ones dropped.
    EXPECT_EQ(last, "from a peer " + std::to_string(ui::networkBoxesQueuedMax - 1));
}

TEST_F(QtViewTest, QuestionAnswersYesOnlyForYes) {
    enum class Close { Yes, No, Escape, CloseBox };
    for (Close how : {Close::Yes, Close::No, Close::Escape, Close::CloseBox}) {
        SCOPED_TRACE(static_cast<int>(how));
        // Empty means not answered yet, which a plain bool could not tell from No.
        std::optional<bool> answer;
        view_.question("Drop Ann?", [&](bool yes) { answer = yes; });
        QMessageBox* box = waitForBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Quinbarrow"));
        EXPECT_FALSE(answer.has_value());
        switch (how) {
            case Close::Yes:
                box->button(QMessageBox::Yes)->click();
                break;
            case Close::No:
                box->button(QMessageBox::No)->click();
                break;
            case Close::Escape: {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                // sendEvent delivers before it returns and does not take ownership, so the event
                // can live on the stack.
                QApplication::sendEvent(box, &esc);
                break;
            }
            case Close::CloseBox:
                box->close();
                break;
        }
        ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, 2000));
        EXPECT_EQ(*answer, how == Close::Yes);
        // The old box must be gone before the next pass, or waitForBox() could hand it back in
        // place of the new one.
        spinUntil([&] { return view_.currentBox() == nullptr; }, 500);
    }
}

TEST_F(QtViewTest, TheReplaceQuestionAnswersByItsButtonsAndEscapeCancels) {
    using platform::ReplaceAnswer;
    struct Case {
        const char* what;
        std::function<void(QMessageBox*)> close;
        ReplaceAnswer answer;
    };
    // Makes a closer that presses the button with this label. If no label matches, nothing is
    // pressed and the wait for the answer fails the case.
    const auto click = [](const char* label) {
        return [label](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QString::fromUtf8(label)) b->click();
        };
    };
    const std::vector<Case> cases = {
        {"Replace", click("Replace"), ReplaceAnswer::Replace},
        {"Keep Both", click("Keep Both"), ReplaceAnswer::KeepBoth},
        {"Cancel", click("Cancel"), ReplaceAnswer::Cancel},
        {"Esc",
         [](QMessageBox* box) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(box, &esc);
         },
         ReplaceAnswer::Cancel},
        {"close box", [](QMessageBox* box) { box->close(); }, ReplaceAnswer::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ReplaceAnswer> answer;
        view_.replaceQuestion("a.txt is already in the download folder.",
                              [&](ReplaceAnswer a) { answer = a; });
        QMessageBox* box = waitForBox();
        ASSERT_NE(box, nullptr);
        QStringList labels;
        for (QAbstractButton* b : box->buttons()) labels << b->text();
        // Sorted so that the check covers which buttons there are, not the order in which the box
        // lists them.
        labels.sort();
        EXPECT_EQ(labels, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Keep Both"),
                                       QStringLiteral("Replace")}));
        // Enter keeps the file that is there.
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Keep Both"));
        c.close(box);
        ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, 2000));
        EXPECT_EQ(*answer, c.answer);
        spinUntil([&] { return view_.currentBox() == nullptr; }, 500);
    }
}

TEST(QtViewFocus, FocusGoesToTheNamedControlWithoutChangingThePage) {
    UiNode ui;
    ui.window.show();
    ui.form().SSTab1 = 0;
    ui.view.setFocus("txtSend");
    // focusWidget() is the child that would have the focus if the window were active, so the test
    // does not depend on the desktop activating the window.
    ASSERT_NE(ui.window.focusWidget(), nullptr);
    EXPECT_EQ(ui.window.focusWidget()->objectName(), QStringLiteral("txtSend"));

    ui.form().SSTab1 = 3;
    ui.view.setFocus("txtSend");
    // Page 0 was showing for the first call; now the same call is made from page 3. The tab widget
    // and the form's value are both checked, so neither may move.
    EXPECT_EQ(ui.tabs()->currentIndex(), 3);
    EXPECT_EQ(ui.form().SSTab1.get(), 3);
}

}  // namespace
}  // namespace qb::qttest
