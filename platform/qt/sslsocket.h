#pragma once
// Qt's TLS socket, able to read exactly the bytes asked for while the end of the plain bytes
// is near.

#include <QSslSocket>

namespace qb::platform::qt {

class SslSocket : public QSslSocket {
public:
    // A buffered device reads ahead into a buffer of its own, and bytes there never reach a
    // TLS session started after them; unbuffered, a read takes from the connection exactly
    // what it asks for, and the rest stays where TLS reads. Only the reads of this device
    // change: the connection below keeps its own buffer, which also sees the peer's close.
    void setExactReads(bool on) {
        setOpenMode(on ? openMode() | QIODevice::Unbuffered : openMode() & ~QIODevice::Unbuffered);
    }
};

}  // namespace qb::platform::qt
