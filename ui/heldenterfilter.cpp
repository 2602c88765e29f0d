#include "ui/heldenterfilter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace qb::ui {

namespace {

bool isEnter(const QKeyEvent& k) { return k.key() == Qt::Key_Return || k.key() == Qt::Key_Enter; }

}  // namespace

void HeldEnterFilter::install(QWidget* box) { box->installEventFilter(new HeldEnterFilter(box)); }

bool HeldEnterFilter::isRepeat(const QKeyEvent& press) const {
    if (press.isAutoRepeat()) return true;
    // An X server repeats a key as a release and a press with the same time stamp. Qt marks the
    // pair as a repeat only when the press has already arrived as it looks at the release, and
    // misses about one pair in ten; no hand lets go and presses again within the millisecond.
    return press.timestamp() != 0 && press.timestamp() == releasedAtMs_;
}

bool HeldEnterFilter::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, e);
    const auto& k = *static_cast<QKeyEvent*>(e);
    if (!isEnter(k)) return QObject::eventFilter(watched, e);
    if (e->type() == QEvent::KeyRelease) {
        if (!k.isAutoRepeat()) releasedAtMs_ = k.timestamp();
        return QObject::eventFilter(watched, e);
    }
    // A repeat is dropped: neither acted on nor typed, nor passed on to the window.
    return isRepeat(k);
}

}  // namespace qb::ui
