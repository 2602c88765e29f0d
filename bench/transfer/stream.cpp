/*
 * Pushes bytes through a connection to itself: run() sets both counters and queues the first
 * pieces, bytesWritten refills the queue, and readyRead lowers toReceive_ until zero quits the
 * loop run() waits in.
 */
#include "stream.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "loopbackpair.h"

namespace qb::bench {

Stream::Stream(const QHostAddress& address) : piece_(static_cast<qsizetype>(pieceBytes), 'x') {
    served_ = connectToSelf(server_, client_, address);
    if (!served_) return;
    QObject::connect(served_.get(), &QIODevice::readyRead, [this] { read(); });
    QObject::connect(&client_, &QIODevice::bytesWritten, [this] { write(); });
}

Stream::~Stream() {
    if (served_) served_->abort();
    client_.abort();
}

bool Stream::run(std::size_t bytes, int timeoutMs) {
    if (!ready() || bytes == 0) return false;
    toSend_ = toReceive_ = bytes;
    QEventLoop loop;
    loop_ = &loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    write();
    if (toReceive_ > 0) loop.exec();
    loop_ = nullptr;
    return toReceive_ == 0;
}

void Stream::write() {
    // The limit is checked before each piece, so the queue may exceed it by less than one piece.
    while (toSend_ > 0 && client_.bytesToWrite() < queuedBytesMax) {
        const std::size_t n = std::min(toSend_, pieceBytes);
        client_.write(piece_.constData(), static_cast<qint64>(n));
        toSend_ -= n;
    }
}

void Stream::read() {
    const QByteArray got = served_->readAll();
    // Capped, so the unsigned count cannot wrap below zero.
    toReceive_ -= std::min(toReceive_, static_cast<std::size_t>(got.size()));
    if (toReceive_ == 0 && loop_) loop_->quit();
}

}  // namespace qb::bench
