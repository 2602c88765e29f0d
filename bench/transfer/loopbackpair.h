#pragma once
// One loopback connection made to itself: server listens on address, client connects there,
// and the accepted end is handed back (null when that did not work within five seconds).

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace qb::bench {

std::unique_ptr<QTcpSocket> connectToSelf(QTcpServer& server, QTcpSocket& client,
                                          const QHostAddress& address);

}  // namespace qb::bench
