#include "platform/qt/closewatch.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QEvent>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <cerrno>

namespace qb::platform::qt {

void CloseWatch::watch(QTcpSocket& socket) {
    stop();
    descriptor_ = socket.socketDescriptor();
    // Qt's socket engine and its notifiers are children of the socket; a notifier the engine
    // makes later (for writing, say) is watched as it is added.
    for (QSocketNotifier* notifier : socket.findChildren<QSocketNotifier*>()) {
        notifier->installEventFilter(this);
        if (QObject* engine = notifier->parent(); engine && engine != &socket)
            engine->installEventFilter(this);
    }
}

void CloseWatch::stop() {
    descriptor_ = -1;
    decided_ = false;
    verdict_ = SocketFailure::None;
}

bool CloseWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        // Not yet built as what it will be; only notifiers are sent what is looked for here.
        static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
    } else if (event->type() == QEvent::SockAct) {
        const auto* notifier = qobject_cast<QSocketNotifier*>(watched);
        if (notifier && notifier->socket() == descriptor_) look();
    }
    return false;
}

void CloseWatch::look() {
    if (decided_ || descriptor_ < 0) return;
    const int fd = static_cast<int>(descriptor_);
    unsigned char state = 0;  // the first field of tcp_info
    socklen_t length = sizeof state;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &state, &length) != 0) return;
    switch (state) {
        case TCP_CLOSE_WAIT:
        case TCP_LAST_ACK:
            // The peer's close has come: whatever follows, the peer left.
            decided_ = true;
            return;
        case TCP_CLOSE:
            break;
        default:
            return;
    }
    decided_ = true;
    // Read here, Qt's next read or write sees the end all the same.
    int error = 0;
    length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    switch (error) {
        case EPIPE:  // the peer closed first; what was written after that drew its reset
            break;
        case ETIMEDOUT:
            verdict_ = SocketFailure::TimedOut;
            break;
        case EHOSTUNREACH:
        case ENETUNREACH:
            verdict_ = SocketFailure::NoRoute;
            break;
        default:  // a reset, or an error already taken by a write
            verdict_ = SocketFailure::Reset;
            break;
    }
}

}  // namespace qb::platform::qt
