// How the lists draw their rows: names decoded as UTF-8 (every other byte still marked) or in
// the code page, control characters as signs, and TAB-separated rows in columns that keep the
// node and its address in sight in the narrow Connect and Search window.

#include "ui/rowdelegate.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QStyleOptionViewItem>
#include <QTabWidget>

#include "ui/connectwindow.h"
#include "uinode.h"

// Failures print texts as text.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qb::qttest {
namespace {

// The row as the list draws it.
std::vector<ui::RowDelegate::Cell> cellsOf(QListWidget* list, int row) {
    auto* d = qobject_cast<ui::RowDelegate*>(list->itemDelegate());
    EXPECT_NE(d, nullptr) << list->objectName().toStdString();
    if (!d) return {};
    QStyleOptionViewItem opt;
    opt.initFrom(list->viewport());
    opt.widget = list;
    opt.rect = list->visualItemRect(list->item(row));
    return d->cells(opt, list->model()->index(row, 0));
}

TEST(RowDelegate, SharingListsShowNamesInUtf8AndLoseNoByte) {
    // The node holds every name in UTF-8, the disk's and the peers' alike.
    struct Case {
        const char* bytes;
        const char16_t* shown;
    };
    const Case cases[] = {
        {"r\xc3\xa9sum\xc3\xa9.doc", u"résumé.doc"},
        {"caf\xe9.txt", u"caf\uFFFD.txt"},        // Latin-1: one mark for its one byte
        {"\xe2\x82x.txt", u"\uFFFD\uFFFDx.txt"},  // a cut-off sequence: a mark per byte
        {"a\x01z\x7f", u"a\u2401z\u2421"},
        {"two\r\nlines\tand a tab", u"two\u240D\u240Alines\u2409and a tab"},
    };
    UiNode ui;
    ui.window.show();
    ui.find<QAction>("search")->trigger();
    struct List {
        const char* name;
        core::ListBox& box;
        int page;  // -1: in the Connect and Search window
    };
    core::MainForm& f = ui.form();
    const List lists[] = {{"File1", f.File1, 1},
                          {"lstFiles", f.lstFiles, 1},
                          {"File3", f.File3, 2},
                          {"lstSearch", ui.node.frmConnect().lstSearch, -1}};
    for (const List& l : lists) {
        SCOPED_TRACE(l.name);
        if (l.page >= 0) ui.tabs()->setCurrentIndex(l.page);
        QApplication::processEvents();
        QWidget* top = l.page >= 0 ? static_cast<QWidget*>(&ui.window)
                                   : static_cast<QWidget*>(&ui.window.connectWindow());
        auto* w = top->findChild<QListWidget*>(QString::fromUtf8(l.name));
        ASSERT_NE(w, nullptr);
        l.box.clear();
        for (const Case& c : cases) l.box.add(c.bytes);
        for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
            SCOPED_TRACE(i);
            const auto cells = cellsOf(w, i);
            ASSERT_FALSE(cells.empty());
            // A search row holds a TAB of its own: its text after it is the next column.
            const QString expected = QString::fromUtf16(cases[i].shown);
            QString drawn = cells[0].shown;
            for (std::size_t k = 1; k < cells.size(); ++k)
                if (!cells[k].shown.isEmpty()) drawn += u'\u2409' + cells[k].shown;
            EXPECT_EQ(drawn, expected);
        }
        // The logic keeps the bytes as they came.
        EXPECT_EQ(l.box.item(1), "caf\xe9.txt");
    }
}

TEST(RowDelegate, ColumnsKeepTheNodeAndItsAddressWholeAndShortenTheFileInTheMiddle) {
    UiNode ui;
    ui.find<QAction>("search")->trigger();
    QApplication::processEvents();
    ui::ConnectWindow& w = ui.window.connectWindow();
    ASSERT_EQ(w.size(), ui::ConnectWindow::openSize);
    auto& c = ui.node.frmConnect();
    const std::string longName = "Holiday photos 2024 - the long weekend at the lake.jpg";
    c.lstSearch.add(longName + "\tAnn\t255.255.255.255");
    c.lstSearch.add("a.txt\tBob\t10.0.0.3");
    c.lstConnections.add("Somebody with a rather long name\t192.168.100.200");

    auto* lstSearch = w.findChild<QListWidget*>(QStringLiteral("lstSearch"));
    const auto far = cellsOf(lstSearch, 0), near = cellsOf(lstSearch, 1);
    ASSERT_EQ(far.size(), 3u);
    ASSERT_EQ(near.size(), 3u);
    EXPECT_TRUE(far[0].shown.startsWith(QStringLiteral("Holiday"))) << far[0].shown.toStdString();
    EXPECT_TRUE(far[0].shown.endsWith(QStringLiteral(".jpg"))) << far[0].shown.toStdString();
    EXPECT_TRUE(far[0].shown.contains(u'…'));
    EXPECT_EQ(far[1].shown, QStringLiteral("Ann"));
    EXPECT_EQ(far[2].shown, QStringLiteral("255.255.255.255"));
    for (const auto& cell : near) EXPECT_EQ(cell.shown, cell.full);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(far[k].rect.left(), near[k].rect.left()) << k;  // columns line up
        EXPECT_LE(far[k].rect.right(), lstSearch->viewport()->width()) << k;
    }

    auto* lstConnections = w.findChild<QListWidget*>(QStringLiteral("lstConnections"));
    const auto favourite = cellsOf(lstConnections, 0);
    ASSERT_EQ(favourite.size(), 2u);
    EXPECT_EQ(favourite[1].shown, QStringLiteral("192.168.100.200"));
    EXPECT_LE(favourite[1].rect.right(), lstConnections->viewport()->width());
}

TEST(RowDelegate, ARowThatComesLaterWidensItsColumnInEveryRowAndARemovedOneNarrowsItAgain) {
    UiNode ui;
    ui.find<QAction>("search")->trigger();
    QApplication::processEvents();
    auto* lstSearch =
        ui.window.connectWindow().findChild<QListWidget*>(QStringLiteral("lstSearch"));
    auto& rows = ui.node.frmConnect().lstSearch;
    rows.add("a.txt\tBo\t10.0.0.3");
    const auto before = cellsOf(lstSearch, 0);  // measured with the short node alone
    ASSERT_EQ(before.size(), 3u);

    rows.add("b.txt\tBobbie\t10.0.0.4");
    const auto wider = cellsOf(lstSearch, 0);
    ASSERT_EQ(wider.size(), 3u);
    EXPECT_GT(wider[1].rect.width(), before[1].rect.width());
    EXPECT_EQ(cellsOf(lstSearch, 1)[1].shown, QStringLiteral("Bobbie"));
    EXPECT_EQ(wider[1].rect.left(), cellsOf(lstSearch, 1)[1].rect.left());

    rows.remove(1);
    EXPECT_EQ(cellsOf(lstSearch, 0)[1].rect.width(), before[1].rect.width());
}

}  // namespace
}  // namespace qb::qttest
