/*
 * Waits in a local event loop until the listening server accepts its own client or five seconds
 * pass.
 */
#include "loopbackpair.h"

#include <QEventLoop>
#include <QTimer>

namespace qb::bench {

std::unique_ptr<QTcpSocket> connectToSelf(QTcpServer& server, QTcpSocket& client,
                                          const QHostAddress& address) {
    std::unique_ptr<QTcpSocket> served;
    if (!server.listen(address)) return served;
    QEventLoop loop;
    QObject::connect(&server, &QTcpServer::newConnection, &loop, [&] {
        served.reset(server.nextPendingConnection());
        // The server is the parent of the socket it returns; without this both it and the
        // unique_ptr would delete it.
        served->setParent(nullptr);
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    client.connectToHost(address, server.serverPort());
    loop.exec();
    return served;
}

}  // namespace qb::bench
