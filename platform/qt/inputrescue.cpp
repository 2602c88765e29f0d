/*
 * Keeps a duplicate descriptor so that the connection's receive buffer outlives the closing of the
 * first one. hold makes the duplicate, takeUnread drains and closes it, and the destructor closes
 * one still held.
 */
#include "platform/qt/inputrescue.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qb::platform::qt {

InputRescue::~InputRescue() { release(); }

void InputRescue::hold(qintptr descriptor) {
    if (spare_ >= 0 || descriptor < 0) return;
    spare_ = ::fcntl(static_cast<int>(descriptor), F_DUPFD_CLOEXEC, 0);
}

void InputRescue::release() {
    if (spare_ < 0) return;
    ::close(spare_);
    spare_ = -1;
}

std::string InputRescue::takeUnread() {
    std::string unread;
    char chunk[16384];
    while (spare_ >= 0 && unread.size() < unreadBytesMax) {
        // After a reset the system still hands out what came before it, then the end.
        const ssize_t n = ::recv(spare_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the stream; a negative result may just mean nothing is waiting, since
        // MSG_DONTWAIT returns at once.
        if (n <= 0) break;
        unread.append(chunk, static_cast<std::size_t>(n));
    }
    release();
    return unread;
}

}  // namespace qb::platform::qt
