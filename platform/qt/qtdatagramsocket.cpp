/*
 * Sends and receives IPv4 datagrams on one UDP port and tells when the machine's links or
 * addresses change. Opening binds the socket, joins the group on the usable interfaces and sets a
 * notifier that feeds readSome; group sends then go out once through each joined interface. The
 * watch on the network runs on a netlink socket of its own, from construction on, whether or not
 * the port is open. A change only leads to onNetworkChanged: the joined interfaces stay as they
 * are until open is called again.
 */
#include "platform/qt/qtdatagramsocket.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QVariant>
#include <algorithm>

namespace qb::platform::qt {

namespace {

// Read per turn of the event loop, so that a flood cannot hold the loop; the kernel's buffer
// bounds what waits meanwhile.
constexpr int datagramsPerTurn = 64;
// More than any datagram the logic takes: a longer one comes cut to this, and is refused.
constexpr std::size_t readBytesMax = 2048;
// Each change restarts the wait, so changes at 0, 200 and 400 ms give one call at about 900 ms.
constexpr int settleMs = 500;

// An empty list of names admits every interface that is up, running and not loopback; otherwise
// the name must match exactly.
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

// The first IPv4 entry decides. The result is empty for an interface without one, and open then
// passes it over.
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
    // Opening again starts afresh; without this the old descriptor would leak and the old
    // interfaces stay listed.
    close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    const int one = 1;
    // Shared, so that several nodes on one machine all hear the group.
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &one, sizeof one);
    ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &one, sizeof one);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<std::uint16_t>(port));
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        close();
        return false;
    }
    // Kept for sending: datagrams go to the same port number on the other side.
    port_ = port;
    group_ = QHostAddress(QString::fromStdString(group));
    only_ = only;
    // An interface that cannot join is left out without failing the open, so success means a bound
    // socket, not that the group was joined anywhere.
    for (const auto& i : usable(only)) {
        const std::string address = ipv4Of(i, false);
        if (!(i.flags() & QNetworkInterface::CanMulticast) || address.empty()) continue;
        ip_mreqn join{};
        join.imr_multiaddr.s_addr = htonl(group_.toIPv4Address());
        join.imr_ifindex = i.index();
        if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) continue;
        // The two lists grow together and are cleared together, so that interfaces() names just
        // those sendToGroup uses.
        joined_.push_back({i.name().toStdString(), address, ipv4Of(i, true)});
        joinedIndexes_.push_back(i.index());
    }
    readable_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(readable_, &QSocketNotifier::activated, this, &QtDatagramSocket::readSome);
    return true;
}

void QtDatagramSocket::close() {
    joined_.clear();
    joinedIndexes_.clear();
    if (readable_) {
        // Silenced before the descriptor closes, as the system may give its number out again at
        // once. The deletion is deferred because onDatagram may close the socket from inside this
        // notifier's own signal.
        readable_->setEnabled(false);
        readable_->deleteLater();
        readable_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::vector<NetInterface> QtDatagramSocket::interfaces() const { return joined_; }

// Callers check that the socket is open. True means the system took the whole datagram, not that
// it arrived.
bool QtDatagramSocket::sendBytes(std::string_view bytes, const QHostAddress& to) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(to.toIPv4Address());
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a),
                    sizeof a) == static_cast<ssize_t>(bytes.size());
}

bool QtDatagramSocket::sendTo(std::string_view bytes, const std::string& address) {
    if (fd_ < 0) return false;
    return sendBytes(bytes, QHostAddress(QString::fromStdString(address)));
}

bool QtDatagramSocket::sendToGroup(std::string_view bytes) {
    if (fd_ < 0) return false;
    bool all = true;
    for (int index : joinedIndexes_) {
        ip_mreqn via{};
        via.imr_ifindex = index;
        // The outgoing interface is a setting of the socket, so it is set before each send; if
        // that fails the send is skipped, or it would leave by the wrong interface. With all
        // tested last, one failure makes the result false but does not keep the remaining
        // interfaces from their turn.
        all = ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via) == 0 &&
              sendBytes(bytes, group_) && all;
    }
    return all;
}

// What is left after a turn stays queued in the kernel (its buffer bounds it), and the
// notifier, which fires as long as anything is queued, comes back to it on the next turn.
void QtDatagramSocket::readSome() {
    char buffer[readBytesMax];
    // The descriptor is checked each round, since the handler may have closed the socket.
    for (int n = 0; fd_ >= 0 && n < datagramsPerTurn; ++n) {
        sockaddr_in from{};
        socklen_t fromBytes = sizeof from;
        const ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromBytes);
        if (got < 0) return;  // nothing more for now (or an error the next datagram clears)
        // Read and dropped without a handler; left queued, it would make the notifier fire again
        // and again.
        if (!onDatagram || from.sin_family != AF_INET) continue;
        const std::string address =
            QHostAddress(ntohl(from.sin_addr.s_addr)).toString().toStdString();
        // The view points into the local buffer, which the next datagram overwrites: a handler
        // copies what it keeps. An empty datagram arrives as an empty view.
        onDatagram(std::string_view(buffer, static_cast<std::size_t>(got)), address);
    }
}

// If this fails, datagrams still work but no change of the network is told.
void QtDatagramSocket::watchNetwork() {
    netlink_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (netlink_ < 0) return;
    sockaddr_nl sa{};
    sa.nl_family = AF_NETLINK;
    // Links going up or down and IPv4 addresses coming or going; changes of IPv6 addresses alone
    // are not asked for.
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
    // The messages are emptied out unread, as their arrival says enough; any left would wake the
    // notifier again.
    while (::recv(netlink_, buffer, sizeof buffer, 0) > 0) {
    }
    settle_.start();
}

}  // namespace qb::platform::qt
