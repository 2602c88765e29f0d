// Widgets and form state kept equal both ways: the logic's changes show, the user's edits
// reach the logic, and neither side echoes the other into a loop.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTreeWidget>

#include "eventloop.h"
#include "uinode.h"

namespace qb::qttest {
namespace {

// Sends a press and its release straight to w and returns when both are handled, so the checks
// after it need no event loop. Only Return carries text, "\r", as a keyboard would give it; a
// widget that took the key as typing would have something to insert.
void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods,
                    k == Qt::Key_Return ? QStringLiteral("\r") : QString());
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods);
    QApplication::sendEvent(w, &release);
}

// setText goes through the widget's change signal, so the rule runs inside that call: the field,
// the box and the queued message are all in their final state by the next line.
TEST(Binding, NameWithACommaIsCutAtTheCommaInTheBoxToo) {
    UiNode ui;
    auto* name = ui.find<QLineEdit>("txtName");
    name->setText(QStringLiteral("Red,Fox"));
    EXPECT_EQ(ui.form().txtName.get(), "Red");
    EXPECT_EQ(name->text(), QStringLiteral("Red"));
    // Exactly one message: cutting the text sets the box again, and that second change must not
    // raise the rule once more. The assertion also guards front() against an empty queue.
    ASSERT_EQ(ui.view.queue().size(), 1u);
    EXPECT_EQ(ui.view.queue().boxes().front().text, "Your name can not include a comma.");

    ui.form().txtName = "Newbie";
    EXPECT_EQ(name->text(), QStringLiteral("Newbie"));
}

TEST(Binding, TextShowsDecodedAndStaysInTheFieldUntilTheUserEditsIt) {
    UiNode ui;
    // The last two bytes are the UTF-8 form of one character, so the field holds five bytes while
    // the box shows four characters.
    const std::string raw = "caf\xc3\xa9";
    ui.form().txtName = raw;
    auto* name = ui.find<QLineEdit>("txtName");
    EXPECT_EQ(name->text(), QStringLiteral("café"));
    EXPECT_EQ(ui.form().txtName.get(), raw);
}

TEST(Binding, EnterInTheEntryBoxSendsAndIsNotTyped) {
    UiNode ui;
    auto* send = ui.find<QPlainTextEdit>("txtSend");
    send->insertPlainText(QStringLiteral("hello, world"));
    EXPECT_EQ(ui.form().txtSend.get(), "hello, world");
    key(send, Qt::Key_Return);
    EXPECT_EQ(ui.form().txtOutput.text(), "\r\nMe: hello, world");
    EXPECT_EQ(send->toPlainText(), QString());
    EXPECT_EQ(ui.form().txtSend.get(), "");

    // Ctrl+Enter breaks the line instead, and the field holds CR LF between the lines.
    send->insertPlainText(QStringLiteral("a"));
    key(send, Qt::Key_Return, Qt::ControlModifier);
    send->insertPlainText(QStringLiteral("b"));
    EXPECT_EQ(ui.form().txtSend.get(), "a\r\nb");
    // The transcript is unchanged, which shows that Ctrl+Enter did not send.
    EXPECT_EQ(ui.form().txtOutput.text(), "\r\nMe: hello, world");
}

TEST(Binding, TranscriptGrowsInPlaceAndARedLineLosesItsColourAtTheNextAppend) {
    UiNode ui;
    auto* out = ui.find<QPlainTextEdit>("txtOutput");
    auto& t = ui.form().txtOutput;
    t.appendLine("a");
    t.appendLine("b");
    t.appendLine("c");
    // Each line is appended after its line break, so block 0 stays empty and "a" is block 1.
    EXPECT_EQ(out->toPlainText(), QStringLiteral("\na\nb\nc"));

    const QTextDocument* doc = out->document();
    const auto colourOfBlock = [&](int block) {
        QTextCursor c(doc->findBlockByNumber(block));
        // The cursor reports the format of the character before it, so it steps past the block's
        // first character to read that one's colour.
        c.movePosition(QTextCursor::NextCharacter);
        return c.charFormat().foreground().color();
    };
    t.appendLine("Connection 1 Failed.", true);
    // Blocks 1 to 3 hold a, b and c, which makes the red line block 4.
    EXPECT_EQ(colourOfBlock(4), QColor(255, 0, 0));
    // The CR LF inside the text splits this one append into blocks 5 and 6. Red must neither stay
    // on block 4 nor run on into block 5.
    t.appendLine("two\r\nlines");
    EXPECT_NE(colourOfBlock(4), QColor(255, 0, 0));
    EXPECT_NE(colourOfBlock(5), QColor(255, 0, 0));
    EXPECT_EQ(out->toPlainText(), QStringLiteral("\na\nb\nc\nConnection 1 Failed.\ntwo\nlines"));
    EXPECT_TRUE(out->isReadOnly());
}

TEST(Binding, TreeFollowsTheLogicAndTheUsersSelectionReachesIt) {
    UiNode ui;
    auto& tree = ui.form().tvwConnects;
    auto* w = ui.find<QTreeWidget>("tvwConnects");
    // The first argument is the parent's key, empty for a top-level entry; the second is the
    // entry's own key, by which the later calls name it.
    tree.add("", "Ann1.1.1.1", "Ann", "fileClosed", "fileOpen");
    tree.add("Ann1.1.1.1", "Bob2.2.2.21.1.1.1", "Bob", "fileOpen", "fileOpen");
    tree.add("", "Cy3.3.3.3", "Cy", "fileClosed", "fileOpen");
    ASSERT_EQ(w->topLevelItemCount(), 2);
    QTreeWidgetItem* ann = w->topLevelItem(0);
    EXPECT_EQ(ann->text(0), QStringLiteral("Ann"));
    ASSERT_EQ(ann->childCount(), 1);
    EXPECT_EQ(ann->child(0)->text(0), QStringLiteral("Bob"));
    EXPECT_FALSE(ann->isExpanded());

    tree.select("Ann1.1.1.1");
    tree.expand("Ann1.1.1.1");
    EXPECT_TRUE(ann->isSelected());
    EXPECT_TRUE(ann->isExpanded());

    // The selected picture differs from the normal one for a top-level entry.
    const QIcon icon = ann->icon(0);
    EXPECT_NE(icon.pixmap(QSize(16, 16), QIcon::Normal).toImage(),
              icon.pixmap(QSize(16, 16), QIcon::Selected).toImage());

    // Bob sits below Ann, so Cy is top-level item 1. Setting the current item selects it, as a
    // click would.
    w->setCurrentItem(w->topLevelItem(1));
    EXPECT_EQ(tree.selectedKey(), "Cy3.3.3.3");

    // Bob goes with his parent and does not move up to the top level. Cy shifts from index 1 to 0
    // and keeps the selection.
    tree.remove("Ann1.1.1.1");
    ASSERT_EQ(w->topLevelItemCount(), 1);
    EXPECT_EQ(w->topLevelItem(0)->text(0), QStringLiteral("Cy"));
    EXPECT_TRUE(w->topLevelItem(0)->isSelected());

    tree.remove("Cy3.3.3.3");
    EXPECT_EQ(w->topLevelItemCount(), 0);
    EXPECT_EQ(tree.selectedKey(), "");
}

TEST(Binding, ListKeepsTheLogicsSelectionWhenRowsComeAndGo) {
    UiNode ui;
    auto& list = ui.form().lstFiles;
    auto* w = ui.find<QListWidget>("lstFiles");
    for (const char* n : {"a", "b", "c"}) list.add(n);
    list.select(1);
    EXPECT_EQ(w->currentRow(), 1);

    // The selection belongs to the entry and not to the row number: "b" moves from row 1 to row 2
    // and stays selected.
    list.insert(0, "first");
    EXPECT_EQ(list.selected(), 2);
    EXPECT_EQ(w->currentRow(), 2);
    EXPECT_EQ(w->item(2)->text(), QStringLiteral("b"));

    // Removing the selected row leaves nothing selected, though the widget would move on.
    list.remove(2);
    EXPECT_EQ(list.selected(), -1);
    EXPECT_TRUE(w->selectedItems().isEmpty());

    list.set(0, "renamed");
    EXPECT_EQ(w->item(0)->text(), QStringLiteral("renamed"));

    // The rows are now "renamed", "a" and "c", so row 2 is "c".
    w->setCurrentRow(2);
    EXPECT_EQ(list.selected(), 2);
    EXPECT_EQ(list.selectedText(), "c");

    list.clear();
    EXPECT_EQ(w->count(), 0);
    EXPECT_EQ(list.selected(), -1);
}

TEST(Binding, BoxesPagesAndPanelsBothWays) {
    UiNode ui;
    auto* chk = ui.find<QCheckBox>("ChkTime");
    ui.form().ChkTime = 1;
    EXPECT_TRUE(chk->isChecked());
    // click() toggles the box and emits its signals as a user's click does, so the 1 set above
    // comes back as 0.
    chk->click();
    EXPECT_EQ(ui.form().ChkTime.get(), 0);

    ui.form().SSTab1 = 3;
    EXPECT_EQ(ui.tabs()->currentIndex(), 3);
    ui.tabs()->setCurrentIndex(1);
    EXPECT_EQ(ui.form().SSTab1.get(), 1);

    // The field's panels count from 0 and the labels' names from 1, so panel 1 shows in
    // StatusBar1_2.
    ui.form().StatusBar1[1] = "Connections open: 2";
    EXPECT_EQ(ui.find<QLabel>("StatusBar1_2")->text(), QStringLiteral("Connections open: 2"));

    ui.form().cmdDropEnabled = true;
    EXPECT_TRUE(ui.find("cmdDrop")->isEnabled());

    ui.form().Dir1 = "/tmp";
    // Dir1 is a widget with its path box inside it, so the line edit is looked up as a child;
    // findChild gives null when there is none.
    auto* dir = ui.find("Dir1")->findChild<QLineEdit*>();
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->text(), QStringLiteral("/tmp"));
}

TEST(Binding, ALogicChangeInsideTheUsersEditDoesNotComeBackAsTheOldText) {
    // The name rule sets the field again from within the change the edit made; the widget
    // must end with the rule's text whatever order the listeners run in.
    UiNode ui;
    auto* ip = ui.find<QLineEdit>("txtLocalIP");
    // Setting "bad" makes this listener set "good" while the first change is still being told. The
    // nested value does not match "bad", so it goes one level deep and stops. A binding that then
    // wrote the outer "bad" to the box would leave the two sides different.
    ui.form().txtLocalIP.onChange([&](const std::string& v) {
        if (v == "bad") ui.form().txtLocalIP = "good";
    });
    ip->setText(QStringLiteral("bad"));
    EXPECT_EQ(ui.form().txtLocalIP.get(), "good");
    EXPECT_EQ(ip->text(), QStringLiteral("good"));
}

}  // namespace
}  // namespace qb::qttest
