// What the windows make of the lane's listing and results: sizes and days beside the names,
// the heading that names whose files they are, a result downloaded by a double-click, and long
// peer names shortened in the middle with the whole name to point at.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTreeWidget>

#include "ui/connectwindow.h"
#include "ui/elidedtips.h"
#include "ui/rowdelegate.h"
#include "uinode.h"

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qb::qttest {
namespace {

QStyleOptionViewItem optionFor(QAbstractItemView* view, const QModelIndex& index) {
    QStyleOptionViewItem opt;
    opt.initFrom(view->viewport());
    opt.widget = view;
    opt.rect = view->visualRect(index);
    return opt;
}

TEST(ListingViews, ALaneListingShowsSizeAndDayBesideEachNameUnderWhoseItIs) {
    UiNode ui;
    ui.window.show();
    ui.tabs()->setCurrentIndex(1);
    auto& f = ui.form();
    // Two rows from the lane, one from a plain peer (no facts), one with its size unknown.
    for (const char* n : {"a.txt", "big.iso", "plain.txt", "odd.bin"}) {
        f.lstFilesFacts.add({});
        f.lstFiles.add(n);
    }
    f.lstFilesFacts.set(0, "5\t1700000000");
    f.lstFilesFacts.set(1, "4700000000\t");
    f.lstFilesFacts.set(3, "\t1700000000");
    f.lblFilesFrom = "Files shared by Bob; double-click one to download it.";
    QApplication::processEvents();
    auto* list = ui.find<QListWidget>("lstFiles");
    auto* d = qobject_cast<ui::RowDelegate*>(list->itemDelegate());
    ASSERT_NE(d, nullptr);
    auto fields = [&](int row) {
        QStringList out;
        const QModelIndex i = list->model()->index(row, 0);
        for (const auto& c : d->cells(optionFor(list, i), i)) out << c.full;
        return out;
    };
    const QString day =
        QLocale().toString(QDateTime::fromSecsSinceEpoch(1700000000).date(), QLocale::ShortFormat);
    EXPECT_EQ(fields(0), (QStringList{"a.txt", "5 B", day}));
    EXPECT_EQ(fields(1), (QStringList{"big.iso", "4.7 GB", ""}));
    EXPECT_EQ(fields(2), (QStringList{"plain.txt", "", ""}));
    EXPECT_EQ(fields(3), (QStringList{"odd.bin", "?", day}));
    // The row's text is the name alone: what is asked for is what is shown first.
    EXPECT_EQ(list->item(0)->text(), "a.txt");
    EXPECT_EQ(ui.find<QLabel>("lblFilesFrom")->text(),
              "Files shared by Bob; double-click one to download it.");
}

TEST(ListingViews, ADoubleClickedResultConnectsToItsNodeToDownloadIt) {
    UiNode ui;
    ui.node.Form_Load();
    ui.find<QAction>("search")->trigger();
    QApplication::processEvents();
    auto& c = ui.node.frmConnect();
    c.lstSearch.add("a.txt\tCy\t10.0.0.77:2002");
    c.lstSearchIP.add("10.0.0.77:2002");
    auto* list = ui.window.connectWindow().findChild<QListWidget*>(QStringLiteral("lstSearch"));
    ASSERT_NE(list, nullptr);
    emit list->itemDoubleClicked(list->item(0));
    EXPECT_EQ(ui.form().statusMessage.get(),
              "Connecting to 10.0.0.77:2002 to download a.txt; the download starts once that "
              "node answers.");
    EXPECT_NE(ui.form().txtOutput.text().find("Connecting to IP 10.0.0.77:2002."),
              std::string::npos);
    // The window stays open for the other results.
    EXPECT_TRUE(c.visible.get());
}

TEST(ListingViews, AResultTellsItsSizeWhenPointedAt) {
    UiNode ui;
    auto& c = ui.node.frmConnect();
    // As an answer adds them: the row, its search, then its size.
    for (const char* row : {"a.txt\tCy\t10.0.0.3", "b.txt\tDee\t10.0.0.4"}) {
        c.lstSearch.add(row);
        c.lstSearchFor.add("txt");
    }
    c.lstSearchFacts.add("48128");
    c.lstSearchFacts.add("");
    auto* list = ui.window.connectWindow().findChild<QListWidget*>(QStringLiteral("lstSearch"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->item(0)->toolTip(), "Found by the search for \"txt\", 48 kB");
    EXPECT_EQ(list->item(1)->toolTip(), "Found by the search for \"txt\"");
}

TEST(ListingViews, ALongPeerNameLosesItsMiddleAndShowsWholeWhenPointedAt) {
    UiNode ui;
    ui.window.show();
    const std::string longName = "Maximilian on the club's laptop in the back room, by the door";
    ui.form().tvwConnects.add("", "Ann10.0.0.2", "Ann", "fileClosed", "fileOpen");
    ui.form().tvwConnects.add("", "Max10.0.0.6", longName, "fileClosed", "fileOpen");
    QApplication::processEvents();
    auto* tree = ui.find<QTreeWidget>("tvwConnects");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->textElideMode(), Qt::ElideMiddle);
    const QModelIndex ann = tree->model()->index(0, 0), max = tree->model()->index(1, 0);
    EXPECT_EQ(max.data().toString().toStdString(), longName);
    EXPECT_FALSE(ui::ElidedTips::shortened(optionFor(tree, ann), ann));
    EXPECT_TRUE(ui::ElidedTips::shortened(optionFor(tree, max), max));
    // The column is the tree's width, never the longest name's.
    EXPECT_LE(tree->columnWidth(0), tree->viewport()->width());
}

}  // namespace
}  // namespace qb::qttest
