#pragma once
// The datagram socket on QUdpSocket, and the kernel's notices of interfaces and addresses that
// come and go (Linux netlink), which tell the logic the network changed.

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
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

    std::unique_ptr<QUdpSocket> udp_;
    QHostAddress group_;
    int port_ = 0;
    std::vector<std::string> only_;
    std::vector<NetInterface> joined_;
    int netlink_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    // A change comes as a burst of notices; the logic hears of it once they have settled.
    QTimer settle_;
};

}  // namespace qb::platform::qt
