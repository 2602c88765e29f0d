#include "lockstep.h"

#include <QEventLoop>
#include <QFile>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>

namespace qb::bench {

namespace {

const QByteArray prefix = "moreFile,5,";
const QByteArray answerText = "sendFile,2";

}  // namespace

LockStep::LockStep(const QHostAddress& address) {
    message_ = prefix + QByteArray(static_cast<qsizetype>(chunkBytes), 'x');
    if (!server_.listen(address)) return;
    QEventLoop loop;
    QObject::connect(&server_, &QTcpServer::newConnection, &loop, [&] {
        served_.reset(server_.nextPendingConnection());
        served_->setParent(nullptr);
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    client_.connectToHost(address, server_.serverPort());
    loop.exec();
    if (!served_) return;
    QObject::connect(served_.get(), &QIODevice::readyRead, [this] { receive(); });
    QObject::connect(&client_, &QIODevice::readyRead, [this] { answer(); });
}

LockStep::~LockStep() {
    if (served_) served_->abort();
    client_.abort();
}

bool LockStep::run(std::size_t bytes, int timeoutMs) { return exchange(bytes, timeoutMs); }

bool LockStep::runWithFiles(const QString& source, const QString& target, int timeoutMs) {
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
    source_ = &in;
    target_ = &out;
    const bool done = exchange(static_cast<std::size_t>(in.size()), timeoutMs);
    source_ = nullptr;
    target_ = nullptr;
    return done && out.commit();
}

bool LockStep::exchange(std::size_t bytes, int timeoutMs) {
    if (!ready() || bytes == 0) return false;
    toSend_ = toReceive_ = bytes;
    answers_ = (bytes + chunkBytes - 1) / chunkBytes;
    received_.clear();
    QEventLoop loop;
    loop_ = &loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    sendNext();
    loop.exec();
    loop_ = nullptr;
    return answers_ == 0;
}

void LockStep::sendNext() {
    const std::size_t n = std::min(chunkBytes, toSend_);
    toSend_ -= n;
    const auto size = static_cast<qsizetype>(n);
    if (source_ && source_->read(message_.data() + prefix.size(), size) != size) return;
    client_.write(message_.constData(), prefix.size() + size);
}

void LockStep::receive() {
    received_.append(served_->readAll());
    for (;;) {
        const auto payload = static_cast<qsizetype>(std::min(chunkBytes, toReceive_));
        if (payload == 0 || received_.size() < prefix.size() + payload) return;
        if (target_) target_->write(received_.constData() + prefix.size(), payload);
        received_.remove(0, prefix.size() + payload);
        toReceive_ -= static_cast<std::size_t>(payload);
        served_->write(answerText);
    }
}

void LockStep::answer() {
    char buf[256];
    for (;;) {
        const qint64 n = client_.read(buf, sizeof buf);
        if (n <= 0) return;
        answerPart_ += static_cast<std::size_t>(n);
        for (; answerPart_ >= static_cast<std::size_t>(answerText.size());
             answerPart_ -= static_cast<std::size_t>(answerText.size())) {
            if (answers_ > 0 && --answers_ == 0 && loop_) loop_->quit();
            if (toSend_ > 0) sendNext();
        }
    }
}

}  // namespace qb::bench
