#include "platform/qt/qtnetwork.h"

#include <QSslSocket>
#include <utility>

#include "platform/qt/pendingconnections.h"
#include "platform/qt/qtsocket.h"

namespace qb::platform::qt {

QtNetwork::QtNetwork(QHostAddress bindAddress)
    : bindAddress_(std::move(bindAddress)), pending_(std::make_shared<PendingConnections>()) {}

QtNetwork::~QtNetwork() = default;

std::unique_ptr<Socket> QtNetwork::createSocket() {
    return std::make_unique<QtSocket>(bindAddress_, pending_);
}

bool QtNetwork::tlsAvailable() const {
    // The backend Qt loaded may be one without TLS (certificates only), or none at all.
    return QSslSocket::supportsSsl() && QSslSocket::isProtocolSupported(QSsl::TlsV1_3OrLater);
}

}  // namespace qb::platform::qt
