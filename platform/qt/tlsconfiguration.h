#pragma once
// The TLS settings of every session on the lane.

#include <QSslConfiguration>
#include <optional>

#include "platform/socket.h"

namespace qb::platform::qt {

// TLS 1.3 only, presenting own, asking the peer for its certificate but taking whichever it
// presents: the peer is known by its key, which the owner checks against its pins, never by
// who signed its certificate. None when own cannot be used.
std::optional<QSslConfiguration> tlsConfiguration(const TlsCredentials& own);

}  // namespace qb::platform::qt
