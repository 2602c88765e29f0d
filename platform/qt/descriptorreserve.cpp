#include "platform/qt/descriptorreserve.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qb::platform::qt {

namespace {

// Connections refused in one go: enough to empty a burst from the queue, few enough that one
// refusal round stays short.
constexpr int refusalsPerCallMax = 64;

}  // namespace

DescriptorReserve::DescriptorReserve() { take(); }

DescriptorReserve::~DescriptorReserve() { give(); }

void DescriptorReserve::take() {
    // A socket never bound or connected: it touches no file and costs nothing but its number.
    if (fd_ < 0) fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void DescriptorReserve::give() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int DescriptorReserve::refuseWaiting(int listeningDescriptor) {
    give();
    int refused = 0;
    while (refused < refusalsPerCallMax) {
        const int fd =
            ::accept4(listeningDescriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        ::close(fd);
        ++refused;
    }
    take();
    return refused;
}

long raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur);
}

}  // namespace qb::platform::qt
