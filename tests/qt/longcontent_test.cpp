// Much to show: lists and the connections tree filled with thousands of rows keep every row
// and the logic's selection, and the transcript shows a huge line and a long session bounded
// while the logic keeps every line whole.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTreeWidget>
#include <functional>
#include <string>

#include "eventloop.h"
#include "sharing/search.h"
#include "ui/connectwindow.h"
#include "ui/transcriptview.h"
#include "uinode.h"

// Failures print texts as text.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qb::qttest {
namespace {

constexpr int manyRows = 10'000;

// The row is inside the part of the list on screen.
bool inSight(QAbstractItemView* view, const QModelIndex& row) {
    return view->viewport()->rect().intersects(view->visualRect(row));
}

void runQueuedEvents() { spinFor(20); }

struct ListCase {
    const char* name;
    std::function<core::ListBox&(UiNode&)> box;
    std::function<QListWidget*(UiNode&)> widget;
    std::string (*row)(int);
    // The row a fill selects: a listing its first, a search answer its last.
    bool selectsLast;
};

const ListCase listCases[] = {
    {"lstFiles", [](UiNode& u) -> core::ListBox& { return u.form().lstFiles; },
     [](UiNode& u) { return u.find<QListWidget>("lstFiles"); },
     [](int i) { return "report " + std::to_string(i) + ".txt"; }, false},
    {"lstSearch", [](UiNode& u) -> core::ListBox& { return u.node.frmConnect().lstSearch; },
     [](UiNode& u) {
         return u.window.connectWindow().findChild<QListWidget*>(QStringLiteral("lstSearch"));
     },
     [](int i) {
         return "song " + std::to_string(i) + ".mp3\tAnn\t10.0.0." + std::to_string(i % 250);
     },
     true},
};

TEST(LongContent, TheLongestSearchTextLeavesTheConnectWindowItsWidth) {
    UiNode ui;
    ui::ConnectWindow& w = ui.window.connectWindow();
    auto& c = ui.node.frmConnect();
    c.visible = true;
    runQueuedEvents();
    const int widest = w.width();
    const int needed = w.layout()->minimumSize().width();
    c.searchedFor = std::string(sharing::searchTextBytesMax, 'W');
    c.searchSentTo = 3;
    runQueuedEvents();
    EXPECT_EQ(w.layout()->minimumSize().width(), needed);
    EXPECT_EQ(w.width(), widest);
    // The line wraps instead of being cut at the edge: all of it is in sight, the counts
    // included, and whole in its tooltip too.
    auto* progress = w.findChild<QLabel*>(QStringLiteral("lblSearchProgress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->toolTip().contains(QString(sharing::searchTextBytesMax, u'W')));
    EXPECT_TRUE(
        progress->text().endsWith(QStringLiteral("sent to 3 connections, 0 results so far")));
    EXPECT_GT(progress->width(), 0);
    EXPECT_LE(progress->fontMetrics().horizontalAdvance(progress->text()), progress->width());
    EXPECT_TRUE(progress->text().contains(QChar(0x2026)));
}

TEST(LongContent, AListFilledTwiceWithThousandsOfRowsShowsEveryRowAndTheLogicsSelection) {
    for (const ListCase& c : listCases) {
        SCOPED_TRACE(c.name);
        UiNode ui;
        ui.window.show();
        ui.form().SSTab1 = 1;  // "Download"
        ui.node.frmConnect().visible = true;
        core::ListBox& box = c.box(ui);
        QListWidget* w = c.widget(ui);
        ASSERT_NE(w, nullptr);

        // The second fill adds to the first with its row still selected, as a second listing
        // or search answer does.
        for (int fill = 0; fill < 2; ++fill) {
            for (int i = 0; i < manyRows; ++i) box.add(c.row(fill * manyRows + i));
            box.select(c.selectsLast ? box.count() - 1 : 0);
        }
        ASSERT_EQ(w->count(), 2 * manyRows);
        for (int i : {0, manyRows - 1, manyRows, 2 * manyRows - 1})
            EXPECT_EQ(w->item(i)->text(), QString::fromStdString(c.row(i))) << i;
        const int picked = c.selectsLast ? 2 * manyRows - 1 : 0;
        EXPECT_EQ(w->currentRow(), picked);
        ASSERT_EQ(w->selectedItems().size(), 1);
        EXPECT_EQ(w->selectedItems().first(), w->item(picked));
        runQueuedEvents();
        EXPECT_TRUE(inSight(w, w->model()->index(picked, 0)));
        EXPECT_EQ(box.selected(), picked);  // the widget's own moves never reached the logic

        // A row put in before the selection moves it down, in the widget too.
        box.insert(0, c.row(-1));
        EXPECT_EQ(w->currentRow(), picked + 1);
        EXPECT_EQ(box.selected(), picked + 1);

        box.clear();
        EXPECT_EQ(w->count(), 0);
        EXPECT_TRUE(w->selectedItems().isEmpty());
        runQueuedEvents();  // a scroll still due finds nothing to go to
        EXPECT_EQ(box.selected(), -1);
    }
}

TEST(LongContent, TheTreeDropsThousandsOfContactsAndFindsTheRestWhereTheyWere) {
    UiNode ui;
    ui.window.show();
    auto& tree = ui.form().tvwConnects;
    auto* w = ui.find<QTreeWidget>("tvwConnects");
    tree.add("", "Ann1.1.1.1", "Ann", "fileClosed", "fileOpen");
    tree.add("", "Cy3.3.3.3", "Cy", "fileClosed", "fileOpen");
    const auto contact = [](int i) { return "Peer" + std::to_string(i) + "1.1.1.1"; };
    for (int i = 0; i < manyRows; ++i)
        tree.add("Ann1.1.1.1", contact(i), "Peer" + std::to_string(i), "fileOpen", "fileOpen");
    QTreeWidgetItem* ann = w->topLevelItem(0);
    ASSERT_EQ(ann->childCount(), manyRows);
    tree.select(contact(manyRows - 1));
    EXPECT_EQ(w->currentItem(), ann->child(manyRows - 1));
    runQueuedEvents();
    EXPECT_TRUE(ann->isExpanded());  // brought into sight
    EXPECT_TRUE(inSight(w, w->currentIndex()));

    // One in the middle and the first go; the others keep their order.
    tree.remove(contact(500));
    tree.remove(contact(0));
    ASSERT_EQ(ann->childCount(), manyRows - 2);
    EXPECT_EQ(ann->child(0)->text(0), QStringLiteral("Peer1"));
    EXPECT_EQ(ann->child(499)->text(0), QStringLiteral("Peer501"));
    EXPECT_EQ(w->currentItem(), ann->child(manyRows - 3));

    tree.remove("Ann1.1.1.1");  // with every contact below it, the last first
    ASSERT_EQ(w->topLevelItemCount(), 1);
    EXPECT_EQ(w->topLevelItem(0)->text(0), QStringLiteral("Cy"));
    EXPECT_TRUE(w->selectedItems().isEmpty());
    EXPECT_EQ(tree.selectedKey(), "");

    // The keys went with their entries: the same contacts come back under a new parent.
    tree.add("Cy3.3.3.3", contact(7), "Peer7", "fileOpen", "fileOpen");
    tree.select(contact(7));
    ASSERT_EQ(w->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(w->currentItem(), w->topLevelItem(0)->child(0));
}

TEST(LongContent, ALineShowsItsFirstCharactersAndHowManyMoreThereWere) {
    using ui::TranscriptView;
    const qsizetype max = TranscriptView::maxShownLineChars;
    const QString at(max, u'a');
    const QString cut = at + QStringLiteral("\u2026 (%1 more characters)");
    const QString pair = QStringLiteral("\U0001F600");  // two code units, one character
    struct Case {
        const char* what;
        QString text;
        QString shown;
    } cases[] = {
        {"short", QStringLiteral("hello"), QStringLiteral("hello")},
        {"exactly the bound", at, at},
        {"one more", at + u'b', cut.arg(1)},
        {"each line on its own", at + u'b' + u'\n' + u'c' + u'\n' + at + QStringLiteral("bb"),
         cut.arg(1) + u'\n' + u'c' + u'\n' + cut.arg(2)},
        {"a character is never halved", QString(max - 1, u'a') + pair + pair,
         QString(max - 1, u'a') + QStringLiteral("\u2026 (2 more characters)")},
        {"empty lines stay", QStringLiteral("\n\n"), QStringLiteral("\n\n")},
    };
    for (const Case& c : cases) EXPECT_EQ(TranscriptView::shown(c.text), c.shown) << c.what;
}

TEST(LongContent, AWordOfAMegabyteShowsBoundedAndTheLogicKeepsItWhole) {
    UiNode ui;
    ui.window.show();
    auto* out = ui.find<QPlainTextEdit>("txtOutput");
    auto& t = ui.form().txtOutput;
    const std::string word(1 << 20, 'w');
    t.appendLine("Eve: " + word);
    EXPECT_EQ(t.text(), "\r\nEve: " + word);

    const QString line = out->document()->lastBlock().text();
    const QString more =
        QStringLiteral("\u2026 (%1 more characters)")
            .arg(static_cast<qsizetype>(word.size()) + 5 - ui::TranscriptView::maxShownLineChars);
    EXPECT_EQ(line.size(), ui::TranscriptView::maxShownLineChars + more.size());
    EXPECT_TRUE(line.startsWith(QStringLiteral("Eve: www")));
    EXPECT_TRUE(line.endsWith(more)) << line.right(40).toStdString();
    EXPECT_EQ(out->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

TEST(LongContent, TheTranscriptKeepsTheNewestLinesAndTheRedLineStaysOnItsText) {
    UiNode ui;
    auto* out = ui.find<QPlainTextEdit>("txtOutput");
    auto& t = ui.form().txtOutput;
    const int max = ui::TranscriptView::maxShownLines;
    for (int i = 0; i < max - 1; ++i) t.appendLine("line " + std::to_string(i));
    t.appendLine("Connection 1 Failed.", true);  // the oldest lines go as it comes
    t.appendLine("after");
    t.appendLine("Connection 2 Failed.", true);
    t.appendLine("two\r\nlines");

    const QTextDocument* doc = out->document();
    EXPECT_EQ(doc->blockCount(), max);
    EXPECT_EQ(doc->lastBlock().text(), QStringLiteral("lines"));
    const auto colourOf = [&](const QTextBlock& b) {
        QTextCursor c(b);
        c.movePosition(QTextCursor::NextCharacter);
        return c.charFormat().foreground().color();
    };
    const QTextBlock second = doc->lastBlock().previous().previous();
    ASSERT_EQ(second.text(), QStringLiteral("Connection 2 Failed."));
    EXPECT_NE(colourOf(second), QColor(255, 0, 0));  // red until the next append only
    EXPECT_NE(colourOf(second.previous().previous()), QColor(255, 0, 0));
    EXPECT_EQ(t.text().substr(0, 8), "\r\nline 0");  // the logic keeps them all

    t.appendLine("Connection 3 Failed.", true);
    EXPECT_EQ(colourOf(doc->lastBlock()), QColor(255, 0, 0));
    EXPECT_EQ(doc->blockCount(), max);
}

}  // namespace
}  // namespace qb::qttest
