// A peer over a real loopback connection that introduces itself and then reads nothing: what
// the node sends it piles up in the node's socket until the slot's queue is full, and the node
// lets it go, while a peer that reads gets everything. Ann on 127.0.0.71, Bob on 127.0.0.72,
// the silent peer on 127.0.0.73.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <string>

#include "core/framing.h"
#include "core/transport.h"
#include "eventloop.h"
#include "qthost.h"

namespace qb::qttest {
namespace {

// A bare descriptor with a small receive buffer, connected from address to address:port.
class SilentPeer {
public:
    SilentPeer(const char* address, const char* to, int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &from.sin_addr);
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        sockaddr_in dest{};
        dest.sin_family = AF_INET;
        dest.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, to, &dest.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&dest), sizeof dest) == 0;
    }
    ~SilentPeer() { ::close(fd_); }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    bool connected() const { return connected_; }
    bool write(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

TEST(UnreadPeer, IsLetGoWhenItsQueueIsFullAndTheReaderGetsEverything) {
    const int port = freePortOn({QHostAddress("127.0.0.71"), QHostAddress("127.0.0.72")});
    ASSERT_NE(port, 0);
    QtHost ann("127.0.0.71", "Ann", port);
    QtHost bob("127.0.0.72", "Bob", port);
    ASSERT_TRUE(bob.connectTo(ann));
    SilentPeer eve("127.0.0.73", "127.0.0.71", port);
    ASSERT_TRUE(eve.connected());
    // Its introduction after the node's check, as a node gives it.
    ASSERT_TRUE(spinUntil([&] { return ann.node->state().openCount == 2; }));
    spinFor(800);
    ASSERT_TRUE(eve.write("myInfo,Eve,127.0.0.73,yes,0,null"));
    ASSERT_TRUE(spinUntil([&] { return ann.transcriptHas("Eve is Connected"); }));
    spinFor(300);

    // Chat lines of a mebibyte each, far more than the slot's queue and the system's buffers.
    constexpr std::size_t lineBytes = 1024 * 1024;
    const int lines = static_cast<int>(3 * core::sendQueueBytesMax / lineBytes);
    const std::string gone =
        "Eve (127.0.0.73) reads nothing of what is sent to it; the connection was closed.";
    std::size_t mostWaiting = 0;
    for (int i = 0; i < lines; ++i) {
        ann.node->frmMain().txtSend = std::string(lineBytes, static_cast<char>('a' + i % 26));
        ann.node->cmdSend_Click();
        mostWaiting = std::max(mostWaiting, ann.node->transport().waitingBytesTotal());
        spinFor(200);
    }
    ASSERT_TRUE(spinUntil([&] { return ann.transcriptHas(gone); }, 10'000)) << lines;
    EXPECT_LE(mostWaiting, core::sendQueueBytesMax + lineBytes + 16);
    EXPECT_EQ(ann.node->state().openCount, 1);
    EXPECT_FALSE(ann.node->frmMain().tvwConnects.contains("Eve127.0.0.73"));
    // Bob read every line, whole.
    ASSERT_TRUE(spinUntil(
        [&] {
            return bob.transcriptHas(
                "Ann: " + std::string(lineBytes, static_cast<char>('a' + (lines - 1) % 26)));
        },
        20'000));
    EXPECT_TRUE(ann.connectedTo(bob));
}

}  // namespace
}  // namespace qb::qttest
