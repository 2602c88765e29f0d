#include "ui/statusbar.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTimer>

#include "ui/binding.h"

namespace qb::ui {

namespace {

constexpr int twipsPerPixel = 15;  // 1440 per inch at 96 dots per inch
constexpr int afterMidnightMs = 500;

const char* const tooltips[4] = {"That's me!", "Number of current connections open.",
                                 "Todays date.", "Logging Enabled/Disabled."};

}  // namespace

StatusBar::StatusBar(core::MainForm& form, QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("StatusBar1"));
    setSizeGripEnabled(false);
    // The panels sit edge to edge: their widths add up to the window's width.
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(row);
        l->setObjectName(QStringLiteral("StatusBar1_%1").arg(i + 1));
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setFixedWidth((panelTwips[static_cast<std::size_t>(i)] + twipsPerPixel / 2) /
                         twipsPerPixel);
        l->setToolTip(QString::fromUtf8(tooltips[i]));
        l->setTextFormat(Qt::PlainText);
        l->setContentsMargins(2, 0, 2, 0);
        panels_[static_cast<std::size_t>(i)] = l;
        rowLayout->addWidget(l);
        if (i != 2) bindLabel(l, form.StatusBar1[static_cast<std::size_t>(i)]);
    }
    rowLayout->addStretch(1);
    addWidget(row, 1);
    midnight_ = new QTimer(this);
    midnight_->setSingleShot(true);
    // A coarse timer may be late by a twentieth of its interval, an hour over a day.
    midnight_->setTimerType(Qt::PreciseTimer);
    connect(midnight_, &QTimer::timeout, this, &StatusBar::showDate);
    showDate();
}

void StatusBar::showDate() {
    const QDateTime now = QDateTime::currentDateTime();
    panel(3)->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
    const QDateTime next(now.date().addDays(1), QTime(0, 0));
    midnight_->start(static_cast<int>(now.msecsTo(next)) + afterMidnightMs);
}

}  // namespace qb::ui
