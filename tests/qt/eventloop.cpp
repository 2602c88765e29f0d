#include "eventloop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

namespace qb::qttest {

namespace {

template <typename Done>
bool spin(Done done, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wakeUp;  // so that waiting for events cannot outlast the timeout
    wakeUp.start(5);
    while (!done()) {
        if (elapsed.elapsed() >= timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Outside exec() Qt would keep a deleteLater() from the test's own level forever.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

}  // namespace

bool spinUntil(const std::function<bool()>& done, int timeoutMs) { return spin(done, timeoutMs); }

void spinFor(int durationMs) {
    spin([] { return false; }, durationMs);
}

}  // namespace qb::qttest
