// The status bar's panels: their widths, the whole date in the locale's short form, and the
// date turning over at midnight.

#include "ui/statusbar.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>

#include "core/forms.h"
#include "eventloop.h"

namespace qb::qttest {
namespace {

QString shortDate(QDate d) { return QLocale().toString(d, QLocale::ShortFormat); }

// A date longer than the panel's design width holds (a four-digit year, a month's name) takes
// room from the fixed "Quinbarrow" panel beside it; the panels still end where they did.
TEST(StatusBar, PanelWidthsHoldTheWholeDateInEveryLocale) {
    const int design[] = {173, 167, 53, 96};
    const QLocale before;
    for (const char* name : {"en_US", "C", "en_GB", "ja_JP", "fi_FI"}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(QString::fromUtf8(name)));
        core::MainForm form;
        ui::StatusBar bar(form);
        QLabel* date = bar.panel(3);
        EXPECT_EQ(date->text(), shortDate(QDate::currentDate()));
        EXPECT_LE(date->fontMetrics().horizontalAdvance(date->text()),
                  date->contentsRect().width());
        EXPECT_GE(date->width(), design[2]);
        EXPECT_EQ(bar.panel(1)->width() + date->width(), design[0] + design[2]);
        EXPECT_EQ(bar.panel(2)->width(), design[1]);
        EXPECT_EQ(bar.panel(4)->width(), design[3]);
        EXPECT_TRUE(bar.textsFit());
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(bar.panel(n)->objectName(), QStringLiteral("StatusBar1_%1").arg(n));
    }
    QLocale::setDefault(before);
}

TEST(StatusBar, TheDateTurnsOverAtMidnightByItself) {
    const QDateTime start(QDate(2026, 12, 31), QTime(23, 59, 59, 900));
    QElapsedTimer since;
    since.start();
    core::MainForm form;
    ui::StatusBar bar(form, nullptr, [&] { return start.addMSecs(since.elapsed()); });
    EXPECT_EQ(bar.panel(3)->text(), shortDate(QDate(2026, 12, 31)));
    EXPECT_TRUE(
        spinUntil([&] { return bar.panel(3)->text() == shortDate(QDate(2027, 1, 1)); }, 2000));
}

}  // namespace
}  // namespace qb::qttest
