#pragma once
// What a peer sent just before it went, still readable after Qt has dropped the connection.

#include <QtGlobal>
#include <cstddef>
#include <string>

namespace qb::platform::qt {

// Qt closes a socket's descriptor the moment a write to it fails. What the peer sent before it
// went may then still sit unread in the system's buffer: typically its last message, followed by
// its reset. While the socket has output waiting, the only time a write can fail, this holds a
// second descriptor of the same connection, so that those bytes can still be read.
class InputRescue {
public:
    // The system's receive buffer bounds what can be waiting; this bounds it once more.
    static constexpr std::size_t unreadBytesMax = 16 * 1024 * 1024;

    InputRescue() = default;
    InputRescue(const InputRescue&) = delete;
    InputRescue& operator=(const InputRescue&) = delete;
    ~InputRescue();

    // Holds a second descriptor of the connection; harmless when one is held already. Without
    // a descriptor to spare (the process's limit) nothing is held, and nothing can be rescued.
    void hold(qintptr descriptor);
    // Lets the second descriptor go; the connection ends once Qt has closed its own as well.
    void release();
    // Everything still unread on the connection, then lets go. Only once Qt has let go of the
    // connection: before, these bytes are Qt's to read.
    std::string takeUnread();

private:
    int spare_ = -1;
};

}  // namespace qb::platform::qt
