#include "platform/qt/qttimer.h"

#include <QTimer>
#include <algorithm>

namespace qb::platform::qt {

QtTimer::QtTimer() : timer_(new QTimer) {
    timer_->setSingleShot(true);
    // The connection check expects its 600 ms, not the 5 % slack of a coarse timer.
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, [this] { fire(); });
}

QtTimer::~QtTimer() {
    timer_->stop();
    QObject::disconnect(timer_, nullptr, nullptr, nullptr);
    if (firing_) {
        timer_->deleteLater();  // never delete a QTimer inside its own timeout
    } else {
        delete timer_;
    }
}

void QtTimer::start(int intervalMs) { timer_->start(std::max(0, intervalMs)); }

void QtTimer::stop() { timer_->stop(); }

bool QtTimer::isActive() const { return timer_->isActive(); }

void QtTimer::fire() {
    if (!onTimeout) return;
    // A copy, because the handler may reassign onTimeout or destroy this timer.
    auto handler = onTimeout;
    std::weak_ptr<bool> alive = alive_;
    firing_ = true;
    handler();
    if (!alive.expired()) firing_ = false;
}

}  // namespace qb::platform::qt
