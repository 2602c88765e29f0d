#include "platform/qt/qtdatagramsocket.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QVariant>
#include <algorithm>

namespace qb::platform::qt {

namespace {

// Read per turn of the event loop, so that a flood cannot hold the loop; the kernel's buffer
// bounds what waits meanwhile.
constexpr int datagramsPerTurn = 64;
constexpr qint64 readBytesMax = 2048;  // more than any datagram the logic takes
constexpr int settleMs = 500;

QList<QNetworkInterface> usable(const std::vector<std::string>& only) {
    QList<QNetworkInterface> out;
    for (const auto& i : QNetworkInterface::allInterfaces()) {
        const auto f = i.flags();
        if (!(f & QNetworkInterface::IsUp) || !(f & QNetworkInterface::IsRunning) ||
            (f & QNetworkInterface::IsLoopBack))
            continue;
        if (!only.empty() &&
            std::find(only.begin(), only.end(), i.name().toStdString()) == only.end())
            continue;
        out.push_back(i);
    }
    return out;
}

std::string ipv4Of(const QNetworkInterface& i, bool broadcast) {
    for (const auto& e : i.addressEntries())
        if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
            return (broadcast ? e.broadcast() : e.ip()).toString().toStdString();
    return {};
}

}  // namespace

QtDatagramSocket::QtDatagramSocket() {
    settle_.setSingleShot(true);
    settle_.setInterval(settleMs);
    connect(&settle_, &QTimer::timeout, this, [this] {
        if (onNetworkChanged) onNetworkChanged();
    });
    watchNetwork();
}

QtDatagramSocket::~QtDatagramSocket() {
    close();
    if (netlink_ >= 0) ::close(netlink_);
}

bool QtDatagramSocket::open(int port, const std::string& group,
                            const std::vector<std::string>& only) {
    close();
    udp_ = std::make_unique<QUdpSocket>();
    // Shared, so that several nodes on one machine all hear the group.
    if (!udp_->bind(QHostAddress::AnyIPv4, static_cast<quint16>(port),
                    QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        udp_.reset();
        return false;
    }
    port_ = port;
    group_ = QHostAddress(QString::fromStdString(group));
    only_ = only;
    udp_->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(1));
    udp_->setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));
    for (const auto& i : usable(only)) {
        const std::string address = ipv4Of(i, false);
        if (!(i.flags() & QNetworkInterface::CanMulticast) || address.empty() ||
            !udp_->joinMulticastGroup(group_, i))
            continue;
        joined_.push_back({i.name().toStdString(), address, ipv4Of(i, true)});
    }
    connect(udp_.get(), &QUdpSocket::readyRead, this, &QtDatagramSocket::readSome);
    return true;
}

void QtDatagramSocket::close() {
    joined_.clear();
    if (!udp_) return;
    udp_->disconnect(this);
    udp_->close();
    udp_.release()->deleteLater();
}

std::vector<NetInterface> QtDatagramSocket::interfaces() const { return joined_; }

bool QtDatagramSocket::sendTo(std::string_view bytes, const std::string& address) {
    if (!udp_) return false;
    const QByteArray b(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return udp_->writeDatagram(b, QHostAddress(QString::fromStdString(address)),
                               static_cast<quint16>(port_)) == b.size();
}

bool QtDatagramSocket::sendToGroup(std::string_view bytes) {
    if (!udp_) return false;
    const QByteArray b(bytes.data(), static_cast<qsizetype>(bytes.size()));
    bool all = true;
    for (const auto& j : joined_) {
        udp_->setMulticastInterface(
            QNetworkInterface::interfaceFromName(QString::fromStdString(j.name)));
        all = udp_->writeDatagram(b, group_, static_cast<quint16>(port_)) == b.size() && all;
    }
    return all;
}

void QtDatagramSocket::readSome() {
    for (int n = 0; udp_ && n < datagramsPerTurn && udp_->hasPendingDatagrams(); ++n) {
        const QNetworkDatagram d = udp_->receiveDatagram(readBytesMax);
        if (!d.isValid() || !onDatagram) continue;
        bool ok = false;
        const QHostAddress from(d.senderAddress().toIPv4Address(&ok));
        if (!ok) continue;
        const QByteArray b = d.data();
        onDatagram(std::string_view(b.constData(), static_cast<std::size_t>(b.size())),
                   from.toString().toStdString());
    }
    if (udp_ && udp_->hasPendingDatagrams())
        QTimer::singleShot(0, this, &QtDatagramSocket::readSome);
}

void QtDatagramSocket::watchNetwork() {
    netlink_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (netlink_ < 0) return;
    sockaddr_nl sa{};
    sa.nl_family = AF_NETLINK;
    sa.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(netlink_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(netlink_);
        netlink_ = -1;
        return;
    }
    notifier_ = new QSocketNotifier(netlink_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QtDatagramSocket::netlinkReadable);
}

void QtDatagramSocket::netlinkReadable() {
    char buffer[8192];
    while (::recv(netlink_, buffer, sizeof buffer, 0) > 0) {
    }
    settle_.start();
}

}  // namespace qb::platform::qt
