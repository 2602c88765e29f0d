#pragma once
// A plain TCP stream over one loopback connection on the Qt event loop: one side writes the
// bytes as fast as the socket takes them, the other reads and counts them. No messages, no
// answers: what this reaches is the link's own limit on this machine.

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstddef>
#include <memory>

class QEventLoop;

namespace qb::bench {

class Stream {
public:
    // Listens on address and connects to itself there; ready() tells whether that worked.
    explicit Stream(const QHostAddress& address);
    ~Stream();
    bool ready() const { return served_ != nullptr; }
    // Moves bytes from one end to the other; false when they have not all come within
    // timeoutMs.
    bool run(std::size_t bytes, int timeoutMs);

    // Bytes the writer hands the socket at once, and the most it lets wait there unsent.
    static constexpr std::size_t pieceBytes = 256 * 1024;
    static constexpr qint64 queuedBytesMax = 4 * 1024 * 1024;

private:
    void write();
    void read();

    QTcpServer server_;
    QTcpSocket client_;
    std::unique_ptr<QTcpSocket> served_;
    QByteArray piece_;
    std::size_t toSend_ = 0, toReceive_ = 0;
    QEventLoop* loop_ = nullptr;
};

}  // namespace qb::bench
