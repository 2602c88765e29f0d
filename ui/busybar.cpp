#include "ui/busybar.h"

#include <QPainter>
#include <QStyleOptionProgressBar>
#include <cmath>

namespace qb::ui {

namespace {

// Steps for the block to cross the groove one way.
constexpr int stepsAcross = 24;

}  // namespace

BusyBar::BusyBar(QWidget* parent) : QProgressBar(parent) {
    step_.setInterval(stepMs);
    connect(&step_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % (2 * stepsAcross);
        update();
    });
    // The range changes as the transfer learns its size or ends.
    connect(this, &QProgressBar::valueChanged, this, &BusyBar::follow);
}

void BusyBar::follow() {
    if (busy() && isVisible()) {
        if (!step_.isActive()) step_.start();
    } else {
        step_.stop();
    }
}

void BusyBar::showEvent(QShowEvent* event) {
    QProgressBar::showEvent(event);
    follow();
}

void BusyBar::hideEvent(QHideEvent* event) {
    QProgressBar::hideEvent(event);
    step_.stop();
}

void BusyBar::paintEvent(QPaintEvent* event) {
    // setRange does not always tell valueChanged; painting is where a change shows for sure.
    if (busy() != step_.isActive() && isVisible()) follow();
    if (!busy()) {
        QProgressBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionProgressBar groove;
    initStyleOption(&groove);
    groove.minimum = 0;
    groove.maximum = 1;
    groove.progress = 0;  // an empty groove, as the style draws one
    groove.textVisible = false;
    style()->drawControl(QStyle::CE_ProgressBarGroove, &groove, &painter, this);

    const QRectF inner = QRectF(rect()).adjusted(2, 2, -2, -2);
    const double width = std::round(inner.width() * blockShare);
    const int along = phase_ < stepsAcross ? phase_ : 2 * stepsAcross - phase_;
    const double x = inner.left() + (inner.width() - width) * along / stepsAcross;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    const double radius = std::min(3.0, inner.height() / 4);
    painter.drawRoundedRect(QRectF(x, inner.top(), width, inner.height()), radius, radius);
}

}  // namespace qb::ui
