#include "platform/qt/tlsconfiguration.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace qb::platform::qt {

std::optional<QSslConfiguration> tlsConfiguration(const TlsCredentials& own) {
    const QSslKey key(QByteArray::fromStdString(own.privateKeyPem), QSsl::Ec, QSsl::Pem,
                      QSsl::PrivateKey);
    const QSslCertificate certificate(QByteArray::fromStdString(own.certificatePem), QSsl::Pem);
    if (key.isNull() || certificate.isNull()) return std::nullopt;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // TLS 1.3 has no renegotiation, and nothing older is spoken.
    configuration.setProtocol(QSsl::TlsV1_3OrLater);
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::QueryPeer);
    // No authority vouches for a node: the system's list is neither needed nor read.
    configuration.setCaCertificates({});
    return configuration;
}

}  // namespace qb::platform::qt
