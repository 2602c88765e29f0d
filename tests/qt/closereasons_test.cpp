// Why a connection failed or ended, on real loopback sockets: a connect that nothing answers says
// so before its red line, and a download cut short by a peer that closes tells that apart from
// one cut by a peer that resets the connection. Ann on 127.0.0.101, the peer on 127.0.0.102;
// nothing listens on 127.0.0.103.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <functional>
#include <string>

#include "core/framing.h"
#include "eventloop.h"
#include "qthost.h"
#include "sharing/transferrecords.h"
#include "sharing/transfers.h"

namespace qb::qttest {
namespace {

// A peer outside Qt on a bare descriptor, played by hand, which can end its connection either
// way: with a close, or with a reset.
class BarePeer {
public:
    BarePeer(const char* from, const std::string& to, int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &a.sin_addr);
        sockaddr_in b{};
        b.sin_family = AF_INET;
        b.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, to.c_str(), &b.sin_addr);
        connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::connect(fd_, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
    }
    ~BarePeer() { end(); }
    BarePeer(const BarePeer&) = delete;
    BarePeer& operator=(const BarePeer&) = delete;

    bool connected() const { return connected_; }
    // Sends message and waits for awaited in what comes back, which it returns from there on
    // ("" when it never came).
    std::string say(const std::string& message, const std::string& awaited) {
        received_.clear();
        if (!message.empty()) ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL);
        spinUntil([&] {
            take();
            return received_.find(awaited) != std::string::npos;
        });
        const auto at = received_.find(awaited);
        return at == std::string::npos ? std::string() : received_.substr(at);
    }
    // Reads what waits for it first: a close with bytes unread would go out as a reset.
    void close() {
        take();
        end();
    }
    void reset() {
        const linger now{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        end();
    }

private:
    void take() {
        char chunk[4096];
        for (ssize_t n; (n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
            received_.append(chunk, static_cast<std::size_t>(n));
    }
    void end() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
    bool connected_ = false;
    std::string received_;
};

struct Lines {
    std::string text;  // every line given, each after CR LF
    bool lastRed = false;
};

class CloseReasons : public ::testing::Test {
protected:
    void SetUp() override {
        port = freePortOn({QHostAddress("127.0.0.101"), QHostAddress("127.0.0.102"),
                           QHostAddress("127.0.0.103")});
        ASSERT_NE(port, 0);
        ann = std::make_unique<QtHost>("127.0.0.101", "Ann", port);
        ann->node->frmMain().txtOutput.onAppend([this](const std::string& piece, bool red) {
            lines.text += piece;
            lines.lastRed = red;
        });
    }

    int port = 0;
    std::unique_ptr<QtHost> ann;
    Lines lines;
};

TEST_F(CloseReasons, AConnectThatIsRefusedSaysSoBeforeItsRedLine) {
    ann->node->cmdConnect_Click("127.0.0.103");
    ASSERT_TRUE(spinUntil([&] { return ann->transcriptHas("Connection 1 Failed."); }, 5000));
    EXPECT_NE(lines.text.find("\r\nConnecting to IP 127.0.0.103.\r\nThe connection to 127.0.0.103 "
                              "was refused: nothing listens on port " +
                              std::to_string(port) + " there.\r\nConnection 1 Failed."),
              std::string::npos)
        << lines.text;
    EXPECT_TRUE(lines.lastRed);
    EXPECT_EQ(ann->node->state().openCount, 0);
}

// The peer uploads to Ann, which is a download on her side, and goes after two chunks.
TEST_F(CloseReasons, ADownloadCutShortSaysWhetherThePeerLeftOrTheConnectionBroke) {
    struct Case {
        const char* what;
        std::function<void(BarePeer&)> end;
        std::string reason;
        std::string lineBefore;  // just before "Eve Disconnected."; none for a peer that left
    };
    const Case cases[] = {
        {"the peer closes", [](BarePeer& p) { p.close(); }, "the peer left", ""},
        {"the peer resets the connection", [](BarePeer& p) { p.reset(); }, "the connection broke",
         "The connection with 127.0.0.102 broke: it was reset."},
    };
    ann->node->frmMain().ChkUpload = 1;
    const std::string chunk(core::chunkBytes, 'x');  // a whole chunk: more is to come
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ann->node->cmdClearTransfers_Click();
        lines.text.clear();
        BarePeer eve("127.0.0.102", "127.0.0.101", port);
        ASSERT_TRUE(eve.connected());
        ASSERT_NE(eve.say("", "myInfo,Ann,"), "");
        eve.say("myInfo,Eve,127.0.0.102,yes,0,null", "");
        ASSERT_TRUE(
            spinUntil([&] { return ann->node->frmMain().tvwConnects.contains("Eve127.0.0.102"); }));
        spinFor(300);  // the welcome and the contacts go by
        ASSERT_NE(eve.say("uploadingFile,big.bin", "requestFile,big.bin"), "");
        const std::string setup = eve.say("makeFile,9,big.bin", "setupFile,9,");
        ASSERT_FALSE(setup.empty());
        std::string fR = setup.substr(std::string("setupFile,9,").size());
        fR = fR.substr(0, fR.find_first_not_of("0123456789"));
        for (int n = 0; n < 2; ++n)
            ASSERT_NE(eve.say("moreFile," + fR + "," + chunk, "sendFile,9"), "") << lines.text;
        c.end(eve);

        ASSERT_TRUE(spinUntil(
            [&] { return lines.text.find("\r\nEve Disconnected.") != std::string::npos; }));
        const auto& rows = ann->node->transferRecords().records();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].state, sharing::TransferRecord::State::Failed);
        EXPECT_EQ(rows[0].reason, c.reason);
        EXPECT_NE(lines.text.find("The download of big.bin from Eve failed: " + c.reason + "."),
                  std::string::npos)
            << lines.text;
        if (c.lineBefore.empty()) {
            EXPECT_EQ(lines.text.find(" broke"), std::string::npos) << lines.text;
        } else {
            EXPECT_NE(lines.text.find(c.lineBefore + "\r\nEve Disconnected."), std::string::npos)
                << lines.text;
        }
        EXPECT_EQ(ann->node->transfers().openFileCount(), 0);
    }
}

}  // namespace
}  // namespace qb::qttest
