#pragma once
// Tells a peer that closed its connection from a connection that broke. Qt reports both as the
// remote host closing: a reset is read as the end of the stream. The system still knows the
// difference until Qt reads it, so this looks each time Qt is about to read or write.

#include <QObject>
#include <QtGlobal>

#include "platform/socket.h"

class QTcpSocket;

namespace qb::platform::qt {

class CloseWatch : public QObject {
public:
    // Watches the connection of a connected socket from now on, in place of any before.
    void watch(QTcpSocket& socket);
    void stop();
    // How the connection ended, as far as seen by now: None for a close by the peer, and
    // while it has not ended.
    SocketFailure verdict() const { return verdict_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void look();

    qintptr descriptor_ = -1;
    bool decided_ = false;
    SocketFailure verdict_ = SocketFailure::None;
};

}  // namespace qb::platform::qt
