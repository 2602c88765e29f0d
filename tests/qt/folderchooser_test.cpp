// The folder line: a path longer than the line keeps its start and the folder's own name and
// loses its middle, shows whole in the tooltip and while the user edits it, and a shortened
// text is never taken for a path.

#include "ui/folderchooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

namespace qb::qttest {
namespace {

const std::string longPath =
    "/home/user/Documents/projects/the long weekend at the lake/photos from everyone/"
    "Holiday 2024";

class FolderLine : public ::testing::Test {
protected:
    void SetUp() override {
        chooser.resize(220, chooser.sizeHint().height());
        static_cast<QWidget&>(chooser).show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        // The window gave its line the focus; the user is elsewhere.
        line()->clearFocus();
        QApplication::processEvents();
    }
    QLineEdit* line() { return chooser.pathLine(); }

    core::Field<std::string> path{longPath};
    std::vector<std::string> chosen;
    ui::FolderChooser chooser{path,
                              [this](const std::string& f) {
                                  chosen.push_back(f);
                                  return false;
                              },
                              QStringLiteral("Folder")};
};

TEST_F(FolderLine, ALongPathLosesItsMiddleAndShowsWholeInTheTooltip) {
    const QString full = QString::fromStdString(longPath);
    const QString shown = line()->text();
    EXPECT_NE(shown.toStdString(), longPath);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("2024"))) << shown.toStdString();
    EXPECT_EQ(line()->toolTip(), full);
    EXPECT_EQ(chooser.fullPath(), full);

    // Wide enough: the whole path.
    chooser.resize(2000, chooser.height());
    QApplication::processEvents();
    EXPECT_EQ(line()->text().toStdString(), longPath);
    chooser.resize(220, chooser.height());
    QApplication::processEvents();
    EXPECT_NE(line()->text().toStdString(), longPath);

    // Another folder: the tooltip follows.
    path = "/tmp/short";
    EXPECT_EQ(line()->text(), QStringLiteral("/tmp/short"));
    EXPECT_EQ(line()->toolTip(), QStringLiteral("/tmp/short"));
}

TEST_F(FolderLine, TheUserEditsTheWholePathAndAShortenedTextIsNeverTaken) {
    chooser.activateWindow();
    line()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line()->hasFocus(); }));
    EXPECT_EQ(line()->text(), QString::fromStdString(longPath));
    // Enter without an edit: the path as it stands, not what the line showed.
    QTest::keyClick(line(), Qt::Key_Return);
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(chosen.back(), longPath);
    // A typed folder is what is chosen.
    line()->selectAll();
    QTest::keyClicks(line(), QStringLiteral("/srv/files"));
    QTest::keyClick(line(), Qt::Key_Return);
    EXPECT_EQ(chosen.back(), "/srv/files");
    // Refused: the path stays, shortened again once the line loses the focus.
    line()->clearFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line()->text().contains(QChar(0x2026)); }));
}

}  // namespace
}  // namespace qb::qttest
