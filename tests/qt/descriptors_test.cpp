// A node whose process runs out of descriptors: the crowd is refused cleanly meanwhile, and
// once it has gone the node takes and greets a newcomer again by itself.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "eventloop.h"
#include "qthost.h"

namespace qb::qttest {
namespace {

// Lowers this process's soft descriptor limit for the test's time.
class LoweredDescriptorLimit {
public:
    explicit LoweredDescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~LoweredDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

// A bare client socket from its own loopback address; -1 when no descriptor is left.
int connectFrom(const std::string& from, const std::string& to, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &a.sin_addr);
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, to.c_str(), &b.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string readSome(int fd) {
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Once with a node that has taken no connection yet, once with one that took and greeted a
// peer before: a listener that had already finished a round of accepts read running out of
// descriptors as "try again" and left the crowd in the system's queue.
class DescriptorsRunOut : public ::testing::TestWithParam<bool> {};

TEST_P(DescriptorsRunOut, TheCrowdIsRefusedAndANewcomerIsGreetedOnceItHasGone) {
    const int port = freePortOn({QHostAddress("127.0.0.2")});
    ASSERT_NE(port, 0);
    QtHost ann("127.0.0.2", "Ann", port);
    if (GetParam()) {
        const int earlier = connectFrom("127.0.0.8", "127.0.0.2", port);
        ASSERT_GE(earlier, 0);
        std::string got;
        ASSERT_TRUE(spinUntil(
            [&] {
                got += readSome(earlier);
                return got.find("myInfo,Ann,") != std::string::npos;
            },
            core::connectionCheckMs + 1000));
        ::close(earlier);
        spinFor(200);
    }
    // Each from an address of its own, so that only the descriptors hold them back. The node
    // takes none of them yet: the events have not run.
    std::vector<int> crowd;
    for (int i = 0; i < 150; ++i) {
        const int fd = connectFrom("127.0.1." + std::to_string(1 + i), "127.0.0.2", port);
        ASSERT_GE(fd, 0);
        crowd.push_back(fd);
    }
    // The lowest free number tells how many descriptors are in use: room for a few more.
    const int probe = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(probe, 0);
    ::close(probe);
    {
        LoweredDescriptorLimit limit(static_cast<rlim_t>(probe + 10));
        ASSERT_TRUE(limit.ok());
        spinFor(500);
        EXPECT_EQ(countOf(ann.transcript(), "The node is full"), 1);
        // The node took what it could and refused the rest: none waits unanswered.
        int answered = 0;
        for (const int fd : crowd) {
            char byte = 0;
            const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
            answered += n == 0 || (n < 0 && errno != EAGAIN);
        }
        EXPECT_GT(answered, 100);
        for (const int fd : crowd) ::close(fd);
        crowd.clear();

        // The newcomer comes while the limit still holds; the node greets it at its check.
        const int peer = connectFrom("127.0.0.9", "127.0.0.2", port);
        ASSERT_GE(peer, 0);
        std::string got;
        const bool greeted = spinUntil(
            [&] {
                got += readSome(peer);
                return got.find("myInfo,Ann,") != std::string::npos;
            },
            core::connectionCheckMs + 1000);
        EXPECT_TRUE(greeted) << got;
        ::close(peer);
    }
}

INSTANTIATE_TEST_SUITE_P(EarlierPeer, DescriptorsRunOut, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AfterAPeer" : "First"; });

}  // namespace
}  // namespace qb::qttest
