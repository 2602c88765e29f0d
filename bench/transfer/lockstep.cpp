/*
 * Plays both ends of a chunk transfer, driven by readyRead inside a local event loop. exchange()
 * sets the byte counters and sends the first chunk; from then on receive() answers each whole
 * chunk and answer() sends the next, until the last answer quits the loop. A failed file read or
 * write just stops this chain, so the run ends at its timeout and returns false.
 */
#include "lockstep.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "loopbackpair.h"

namespace qb::bench {

namespace {

const QByteArray prefix = "moreFile,5,";
const QByteArray answerText = "sendFile,2";

}  // namespace

LockStep::LockStep(const QHostAddress& address) {
    message_ = prefix + QByteArray(static_cast<qsizetype>(chunkBytes), 'x');
    served_ = connectToSelf(server_, client_, address);
    if (!served_) return;
    QObject::connect(served_.get(), &QIODevice::readyRead, [this] { receive(); });
    QObject::connect(&client_, &QIODevice::readyRead, [this] { answer(); });
}

LockStep::~LockStep() {
    if (served_) served_->abort();
    client_.abort();
}

bool LockStep::run(std::size_t bytes, int timeoutMs) { return exchange(bytes, timeoutMs); }

bool LockStep::runWithFiles(const std::string& source, const std::string& target, int timeoutMs) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(source, ec);
    auto in = files_.openForReading(source);
    auto out = files_.createForWriting(target);
    if (ec || !in || !out) return false;
    // Being set is what makes sendNext() and receive() use files. Both point into local objects,
    // so they are cleared before this returns.
    source_ = in.get();
    target_ = out.get();
    const bool done = exchange(static_cast<std::size_t>(bytes), timeoutMs);
    source_ = nullptr;
    target_ = nullptr;
    return done && out->commit();
}

bool LockStep::exchange(std::size_t bytes, int timeoutMs) {
    if (!ready() || bytes == 0) return false;
    toSend_ = toReceive_ = bytes;
    // Rounded up to whole chunks: 10000 bytes give 14063 / 4064 = 3 answers, for chunks of 4064,
    // 4064 and 1872.
    answers_ = (bytes + chunkBytes - 1) / chunkBytes;
    received_.clear();
    QEventLoop loop;
    loop_ = &loop;
    // With loop as its context, a timer still pending when loop is destroyed never fires.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    sendNext();
    loop.exec();
    loop_ = nullptr;
    return answers_ == 0;
}

void LockStep::sendNext() {
    const std::size_t n = std::min(chunkBytes, toSend_);
    toSend_ -= n;
    if (source_) {
        const auto chunk = source_->read(n);
        if (!chunk || chunk->size() != n) return;
        std::memcpy(message_.data() + prefix.size(), chunk->data(), n);
    }
    client_.write(message_.constData(), prefix.size() + static_cast<qsizetype>(n));
}

void LockStep::receive() {
    received_.append(served_->readAll());
    for (;;) {
        // The message carries no length, so its size follows from what is still due: 4075 bytes
        // with a full chunk, 1883 with a last one of 1872.
        const auto payload = static_cast<qsizetype>(std::min(chunkBytes, toReceive_));
        if (payload == 0 || received_.size() < prefix.size() + payload) return;
        if (target_ && !target_->write(std::string_view(received_.constData() + prefix.size(),
                                                        static_cast<std::size_t>(payload))))
            return;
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
        // TCP may split or join answers, so bytes are counted: reads of 7 and 3 make one 10-byte
        // answer.
        answerPart_ += static_cast<std::size_t>(n);
        for (; answerPart_ >= static_cast<std::size_t>(answerText.size());
             answerPart_ -= static_cast<std::size_t>(answerText.size())) {
            if (answers_ > 0 && --answers_ == 0 && loop_) loop_->quit();
            if (toSend_ > 0) sendNext();
        }
    }
}

}  // namespace qb::bench
