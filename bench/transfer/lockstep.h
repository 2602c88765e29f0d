#pragma once
// The file exchange with nothing else in it: one side writes a chunk message, the other reads
// it whole and answers with a short request for the next, one chunk in flight, over one
// loopback connection on the Qt event loop. No parsing, no timers, no node: what this reaches
// is the most the exchange itself allows on this machine. Optionally the chunks are read from
// a file and written to another through the node's own file code, the way a download must, to
// tell the cost of the files apart.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/qt/qtfilesystem.h"

class QEventLoop;

namespace qb::bench {

class LockStep {
public:
    // Listens on address and connects to itself there; ready() tells whether that worked.
    explicit LockStep(const QHostAddress& address);
    ~LockStep();
    bool ready() const { return served_ != nullptr; }
    // Moves bytes in chunk messages, each once the answer to the one before has come; false
    // when the last answer has not come within timeoutMs.
    bool run(std::size_t bytes, int timeoutMs);
    // The same with the chunks read from source and written to target by the file code the
    // node reads and saves a download with; the target takes its name before this returns.
    bool runWithFiles(const std::string& source, const std::string& target, int timeoutMs);

    static constexpr std::size_t chunkBytes = 4064;

private:
    bool exchange(std::size_t bytes, int timeoutMs);
    void sendNext();
    void receive();  // the receiving side reads chunks and answers each
    void answer();   // the sending side reads answers and sends the next chunk

    QTcpServer server_;
    QTcpSocket client_;
    std::unique_ptr<QTcpSocket> served_;
    QByteArray message_;   // "moreFile,5," and room for a chunk
    QByteArray received_;  // what the receiver holds of the current message
    std::size_t toSend_ = 0, toReceive_ = 0, answers_ = 0, answerPart_ = 0;
    platform::qt::QtFileSystem files_;
    platform::FileReader* source_ = nullptr;
    platform::FileWriter* target_ = nullptr;
    QEventLoop* loop_ = nullptr;
};

}  // namespace qb::bench
