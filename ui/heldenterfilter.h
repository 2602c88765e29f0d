#pragma once
// Makes an Enter key that is held down act once. The keyboard repeats a held key, and each
// repeat would otherwise be another Enter: another chat line sent to every peer, another
// connect, another search. The repeats also follow the focus, so a held Enter that hides one
// window goes on in the box that takes the focus next (the chat box, after a connect).

#include <QObject>
#include <QtGlobal>

class QKeyEvent;
class QWidget;

namespace qb::ui {

class HeldEnterFilter : public QObject {
    Q_OBJECT
public:
    // Filters the box's keys for as long as the box lives.
    static void install(QWidget* box);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    using QObject::QObject;
    bool isRepeat(const QKeyEvent& press) const;

    // The time stamp of the last Enter let go that was not marked as a repeat; 0 for none.
    quint64 releasedAtMs_ = 0;
};

}  // namespace qb::ui
