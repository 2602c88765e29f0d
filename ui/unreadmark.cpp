#include "ui/unreadmark.h"

#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

namespace qb::ui {

namespace {

// More than this reads as "many"; the mark stays narrow.
constexpr int shownCountMax = 999;

}  // namespace

QString unreadText(int count) {
    return count > shownCountMax ? QStringLiteral("%1+").arg(shownCountMax)
                                 : QString::number(count);
}

void bindUnreadMark(QTabWidget* tabs, int page, core::Field<int>& count) {
    QTabBar* bar = tabs->tabBar();
    auto* mark = new QLabel(bar);
    mark->setObjectName(QStringLiteral("unreadLines"));
    mark->setAlignment(Qt::AlignCenter);
    mark->hide();
    QPointer<QTabBar> b(bar);
    QPointer<QLabel> m(mark);
    auto apply = [b, m, page, &count] {
        if (!b || !m) return;
        const int n = count.get();
        // Only a mark that shows takes room on the tab.
        b->setTabButton(page, QTabBar::RightSide, n > 0 ? m.data() : nullptr);
        m->setVisible(n > 0);
        if (n <= 0) return;
        m->setText(unreadText(n));
        m->setToolTip(n == 1 ? QStringLiteral("1 new line in the transcript")
                             : QStringLiteral("%1 new lines in the transcript").arg(n));
        // Round ends at any font size: a circle for one digit, a pill for more.
        const int high = m->fontMetrics().height() + 2;
        m->setStyleSheet(QStringLiteral("QLabel { background: #c00000; color: white;"
                                        " font-weight: bold; border-radius: %1px;"
                                        " padding: 0px 4px; }")
                             .arg(high / 2));
        m->setFixedHeight(high);
        m->setMinimumWidth(high);
        m->adjustSize();
    };
    apply();
    count.onChange([apply](const int&) { apply(); });
}

}  // namespace qb::ui
