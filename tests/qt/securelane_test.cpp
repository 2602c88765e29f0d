// The lane inside real TLS between whole nodes over loopback: what crosses the wire after the
// switch, a man in the middle on a pinned pair, and foreign TLS clients (the openssl tool)
// behind the lane's plain handshake.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <fstream>
#include <memory>
#include <string>

#include "core/lane.h"
#include "e2e/lanemiddle.h"
#include "eventloop.h"
#include "identity/lanewatch.h"
#include "platform/openssl/opensslkeystore.h"
#include "qthost.h"
#include "sharing/transfers.h"

namespace qb::qttest {
namespace {

namespace fs = std::filesystem;

bool encrypted(const QtHost& host) { return host.node->peerSecurity(1).encrypted; }

std::string idOf(const QtHost& host) { return host.node->aboutIdentity().substr(9); }

// Ann and Bob with keys; between them, a program that relays every byte and keeps them.
class QtSecureLane : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = freePortOn(
            {QHostAddress("127.0.0.91"), QHostAddress("127.0.0.92"), QHostAddress("127.0.0.93")});
        ASSERT_NE(port_, 0);
        ann_ = std::make_unique<QtHost>("127.0.0.91", "Ann", port_, nullptr, true, &keys_);
        bob_ = std::make_unique<QtHost>("127.0.0.92", "Bob", port_, nullptr, true, &keys_);
        middle_ = std::make_unique<e2e::LaneMiddle>("127.0.0.93", port_, "127.0.0.92", port_);
    }
    // Ann connects to Bob through the middle.
    void connect() { ann_->node->cmdConnect_Click("127.0.0.93:" + std::to_string(port_)); }

    platform::openssl::OpenSslKeyStore keys_;
    int port_ = 0;
    std::unique_ptr<QtHost> ann_, bob_;
    std::unique_ptr<e2e::LaneMiddle> middle_;
};

// After the switch the wire holds nothing of a chat line nor of a file: only the plain
// handshake, up to the second offers, is readable.
TEST_F(QtSecureLane, ACaptureAfterTheSwitchHoldsNoneOfAChatLineOrAFile) {
    connect();
    ASSERT_TRUE(spinUntil([&] { return encrypted(*ann_) && encrypted(*bob_); }, 10000));
    EXPECT_EQ(ann_->node->peerSecurity(1).shortCode, bob_->node->peerSecurity(1).shortCode);
    EXPECT_EQ(ann_->node->peerSecurity(1).nodeId, idOf(*bob_));

    std::string file;
    while (file.size() < 300'000) file += "FILE-BYTES-" + std::to_string(file.size()) + ";";
    write(bob_->dir / "share" / "f.bin", file);
    bob_->node->setShareFolder((bob_->dir / "share").string());
    spinFor(300);
    ann_->node->frmMain().txtSend = "a secret chat line";
    ann_->node->cmdSend_Click();
    ASSERT_TRUE(spinUntil([&] { return bob_->transcriptHas("Ann: a secret chat line"); }));
    auto& a = ann_->node->frmMain();
    ASSERT_TRUE(a.tvwConnects.select("Bob127.0.0.93"));
    ann_->node->Command1_Click();
    ASSERT_TRUE(spinUntil([&] { return a.lstFiles.count() == 1; }));
    spinFor(200);
    ann_->node->cmdRequestFile_Click();
    ASSERT_TRUE(spinUntil(
        [&] {
            return ann_->transcriptHas("File successfully downloaded from Bob.") &&
                   ann_->node->transfers().openFileCount() == 0;
        },
        20000));
    EXPECT_EQ(readAll(ann_->dir / "down" / "f.bin"), file);

    const std::string wire = middle_->fromClient() + middle_->fromServer();
    EXPECT_NE(middle_->fromClient().find("myInfo,Ann,"), std::string::npos);
    EXPECT_NE(middle_->fromClient().find("welcome,qblane2welcome,qblane2"), std::string::npos);
    for (const char* secret : {"secret chat", "FILE-BYTES", "f.bin", "printWelcome"})
        EXPECT_EQ(wire.find(secret), std::string::npos) << secret;
}

// Ann met Bob at the middle's address; then the middle presents a key of its own to each side.
// Ann refuses it before any frame of hers goes, and says whose key she expected there.
TEST_F(QtSecureLane, AManInTheMiddleOfAPinnedPairIsRefused) {
    connect();
    // The session can be up before Bob's introduction reaches Ann (it may travel inside it):
    // the pair is pinned and known by name once both have said the other is connected.
    ASSERT_TRUE(spinUntil(
        [&] {
            return encrypted(*ann_) && encrypted(*bob_) &&
                   ann_->transcriptHas("Bob is Connected") &&
                   bob_->transcriptHas("Ann is Connected");
        },
        10000));
    middle_->cut();
    ASSERT_TRUE(spinUntil([&] {
        return ann_->transcriptHas("Bob Disconnected.") && bob_->transcriptHas("Ann Disconnected.");
    })) << "Ann heard:\n"
        << ann_->heard << "\nBob heard:\n"
        << bob_->heard;

    const fs::path mallory = ann_->dir / "mallory";
    fs::create_directories(mallory);
    const auto key = keys_.loadOrMake(mallory.string() + "/").key;
    ASSERT_TRUE(key);
    const platform::TlsCredentials own{key->certificatePem, key->privateKeyPem};
    middle_->impersonate(&own);
    connect();
    ASSERT_TRUE(spinUntil(
        [&] { return ann_->heard.find("Quinbarrow refused the connection") != std::string::npos; },
        10000));
    EXPECT_NE(ann_->heard.find("node ID " + idOf(*bob_) + ", now presents another key"),
              std::string::npos);
    spinFor(500);
    EXPECT_TRUE(middle_->fromClient().find("printWelcome") == std::string::npos);
    EXPECT_FALSE(bob_->transcriptHas("The welcome message of Ann:") &&
                 bob_->heard.rfind("The welcome message of Ann:") >
                     bob_->heard.rfind("Ann Disconnected."));
}

// A foreign client that plays the lane's plain handshake by hand and then hands the connection
// to the openssl tool: TLS 1.2 is refused, and TLS 1.3 with a key of its own is a first
// contact.
TEST(QtSecureLaneForeign, OnlyTlsOneThreeIsSpokenBehindTheSecondOffers) {
    platform::openssl::OpenSslKeyStore keys;
    const int port = freePortOn({QHostAddress("127.0.0.95"), QHostAddress("127.0.0.96")});
    ASSERT_NE(port, 0);
    QtHost ann("127.0.0.95", "Ann", port, nullptr, true, &keys);
    const fs::path tool = ann.dir / "tool";
    fs::create_directories(tool);
    const auto key = keys.loadOrMake(tool.string() + "/").key;
    ASSERT_TRUE(key);
    const std::string pem = (tool / "tool.pem").string();
    std::ofstream(pem) << key->privateKeyPem << key->certificatePem;
    const struct {
        const char* name;
        QStringList options;
        bool refused;
    } cases[] = {
        {"TLS 1.2 only", {"-tls1_2"}, true},
        {"TLS 1.3",
         {"-tls1_3", "-cert", QString::fromStdString(pem), "-key", QString::fromStdString(pem)},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t heardBefore = ann.heard.size();
        QTcpSocket lane;
        std::string received;
        QTcpServer pipe;
        ASSERT_TRUE(pipe.listen(QHostAddress("127.0.0.96"), 0));
        QTcpSocket* toolSide = nullptr;
        bool piping = false;
        std::string toolBytes;
        QObject::connect(&lane, &QTcpSocket::readyRead, [&] {
            const QByteArray b = lane.readAll();
            if (piping && toolSide)
                toolSide->write(b);
            else
                received.append(b.constData(), static_cast<std::size_t>(b.size()));
        });
        QObject::connect(&pipe, &QTcpServer::newConnection, [&] {
            toolSide = pipe.nextPendingConnection();
            QObject::connect(toolSide, &QTcpSocket::readyRead, [&] {
                const QByteArray b = toolSide->readAll();
                if (piping)
                    lane.write(b);
                else
                    toolBytes.append(b.constData(), static_cast<std::size_t>(b.size()));
            });
        });
        lane.bind(QHostAddress("127.0.0.96"));
        lane.connectToHost(QHostAddress("127.0.0.95"), static_cast<quint16>(port));
        ASSERT_TRUE(spinUntil([&] { return received.find("myInfo,Ann,") != std::string::npos; }));
        lane.write("myInfo,Tool,127.0.0.96,yes,0,null");
        ASSERT_TRUE(
            spinUntil([&] { return received.find("welcome,qblane2") != std::string::npos; }));
        lane.write("welcome,qblane2");
        ASSERT_TRUE(spinUntil(
            [&] { return received.find("welcome,qblane2welcome,qblane2") != std::string::npos; }));
        lane.write("welcome,qblane2");
        lane.flush();
        QProcess openssl;
        openssl.start("openssl",
                      QStringList{"s_client", "-connect",
                                  QString("127.0.0.96:%1").arg(pipe.serverPort()), "-no_ign_eof"} +
                          c.options);
        ASSERT_TRUE(openssl.waitForStarted());
        ASSERT_TRUE(spinUntil([&] { return toolSide != nullptr; }));
        piping = true;
        lane.write(toolBytes.data(), static_cast<qint64>(toolBytes.size()));
        const auto said = [&](const std::string& piece) {
            return ann.heard.find(piece, heardBefore) != std::string::npos;
        };
        if (c.refused) {
            ASSERT_TRUE(spinUntil([&] { return openssl.state() == QProcess::NotRunning; }, 10000));
            EXPECT_NE(openssl.exitCode(), 0);
            ASSERT_TRUE(spinUntil([&] { return said("The encrypted lane with Tool"); }));
            EXPECT_FALSE(said("is encrypted (TLS 1.3)"));
        } else {
            ASSERT_TRUE(spinUntil([&] { return said("is encrypted (TLS 1.3)"); }, 10000));
            EXPECT_TRUE(said(": first contact"));
            openssl.closeWriteChannel();
            openssl.kill();
            openssl.waitForFinished();
        }
        lane.abort();
        spinFor(300);
    }
}

}  // namespace
}  // namespace qb::qttest
