#pragma once
// The datagram socket: a plain non-blocking UDP socket of the system, watched by the event
// loop, the interfaces as Qt lists them, and the kernel's notices of interfaces and addresses
// that come and go (Linux netlink), which tell the logic the network changed. (On QUdpSocket,
// a third of a hundred nodes started at once never read a datagram again after the first
// burst: their receive queues stayed full.)

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <memory>

#include "platform/datagram.h"

class QSocketNotifier;

namespace qb::platform::qt {

class QtDatagramSocket : public QObject, public DatagramSocket {
    Q_OBJECT
public:
    QtDatagramSocket();
    ~QtDatagramSocket() override;

    bool open(int port, const std::string& group, const std::vector<std::string>& only) override;
    void close() override;
    std::vector<NetInterface> interfaces() const override;
    bool sendTo(std::string_view bytes, const std::string& address) override;
    bool sendToGroup(std::string_view bytes) override;

private:
    void readSome();
    void watchNetwork();
    void netlinkReadable();

    bool sendBytes(std::string_view bytes, const QHostAddress& to);

    int fd_ = -1;
    QSocketNotifier* readable_ = nullptr;
    QHostAddress group_;
    int port_ = 0;
    std::vector<std::string> only_;
    std::vector<NetInterface> joined_;
    std::vector<int> joinedIndexes_;
    int netlink_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    // A change comes as a burst of notices; the logic hears of it once they have settled.
    QTimer settle_;
};

}  // namespace qb::platform::qt
