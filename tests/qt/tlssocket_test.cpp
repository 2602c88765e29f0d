// TLS sessions started on connections of the Qt sockets that already carried plain bytes, over
// real loopback connections, with real keys; and foreign peers (the openssl tool) at them.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "eventloop.h"
#include "gatedrelay.h"
#include "platform/openssl/opensslkeystore.h"
#include "platform/qt/qtnetwork.h"

namespace qb::platform::qt {
namespace {

namespace fs = std::filesystem;
using qttest::GatedRelay;
using qttest::spinUntil;

constexpr std::string_view plainEnd = "welcome,qblane1";

// One end: what it received in plain and in TLS, and what its session told.
struct TlsEnd {
    std::unique_ptr<Socket> socket;
    std::string plain;
    std::string secret;
    std::string peerCertificate;
    std::string failure;
    bool closed = false;
};

class TlsSockets : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = fs::temp_directory_path() / ("qb-tls-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(std::random_device{}()));
        for (const char* name : {"a", "b", "m"}) fs::create_directories(scratch_ / name);
        keyA_ = *keys_.loadOrMake((scratch_ / "a").string() + "/").key;
        keyB_ = *keys_.loadOrMake((scratch_ / "b").string() + "/").key;
        keyM_ = *keys_.loadOrMake((scratch_ / "m").string() + "/").key;
        listener_->setLocalPort(0);
        for (int port = 20000 + ::getpid() % 20000, tries = 0; tries < 200; ++tries) {
            listener_->setLocalPort(20000 + (port + tries * 89) % 40000);
            if (listener_->listen()) {
                port_ = 20000 + (port + tries * 89) % 40000;
                break;
            }
        }
        ASSERT_NE(port_, 0);
        served_.socket = netA_.createSocket();
        client_.socket = netB_.createSocket();
        listener_->onConnectionRequest = [this](RequestId id) {
            served_.socket->accept(id);
            if (onAccepted) onAccepted();
        };
        watch(served_, keyA_, TlsRole::Server);
        watch(client_, keyB_, TlsRole::Client);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    static TlsCredentials credentials(const OwnKey& key) {
        return {key.certificatePem, key.privateKeyPem};
    }
    // Plain bytes up to the end of plainEnd, read exactly; TLS right behind them.
    void watch(TlsEnd& end, const OwnKey& key, TlsRole role) {
        end.socket->onDataArrival = [&end, key, role](std::string_view bytes) {
            if (end.socket->encrypted()) {
                end.secret.append(bytes);
                return;
            }
            end.plain.append(bytes);
            if (end.plain.size() >= plainEnd.size() &&
                end.plain.compare(end.plain.size() - plainEnd.size(), plainEnd.size(), plainEnd) ==
                    0) {
                EXPECT_TRUE(end.socket->startEncryption(role, credentials(key)));
            }
        };
        end.socket->onEncrypted = [&end](const std::string& certificate) {
            end.peerCertificate = certificate;
        };
        end.socket->onEncryptionFailed = [&end](const std::string& reason) {
            end.failure = reason;
        };
        end.socket->onClose = [&end] { end.closed = true; };
    }
    // A new socket in place of the end's last one.
    void renew(TlsEnd& end, Network& net, const OwnKey& key, TlsRole role) {
        end = TlsEnd{};
        end.socket = net.createSocket();
        watch(end, key, role);
    }
    std::string publicKeyOf(const std::string& certificateDer) {
        return keys_.publicKeyOfCertificate(certificateDer).value_or("");
    }
    std::string writeKeyFile(const OwnKey& key, const char* name) {
        const std::string path = (scratch_ / name).string();
        std::ofstream(path) << key.privateKeyPem << key.certificatePem;
        return path;
    }

    openssl::OpenSslKeyStore keys_;
    OwnKey keyA_, keyB_, keyM_;
    fs::path scratch_;
    QtNetwork netA_{QHostAddress("127.0.0.2")};
    QtNetwork netB_{QHostAddress("127.0.0.3")};
    std::unique_ptr<Socket> listener_ = netA_.createSocket();
    int port_ = 0;
    TlsEnd served_;  // A, the TLS server: the connection came to it
    TlsEnd client_;  // B, the TLS client: it opened the connection
    std::function<void()> onAccepted;
};

// The served side reads its plain bytes exactly to their end however TCP cut them: in the
// same read as the client's first TLS record, or in a read of their own.
TEST_F(TlsSockets, TheSessionStartsExactlyBehindThePlainBytesJoinedOrSplit) {
    const std::string plain = "myInfo,Bob,127.0.0.3,yes,0,null" + std::string(plainEnd);
    for (bool joined : {true, false}) {
        SCOPED_TRACE(joined ? "plain end and TLS in one read" : "plain end and TLS apart");
        GatedRelay relay(QHostAddress("127.0.0.4"), QHostAddress("127.0.0.2"), port_);
        onAccepted = [this] { served_.socket->setExactReads(true); };
        renew(served_, netA_, keyA_, TlsRole::Server);
        renew(client_, netB_, keyB_, TlsRole::Client);
        relay.closeGateAt(joined ? 0 : plain.size());
        ASSERT_TRUE(client_.socket->connect("127.0.0.4", relay.port()));
        ASSERT_TRUE(spinUntil([&] { return client_.socket->state() == kStateConnected; }));
        ASSERT_TRUE(client_.socket->sendData(plain));
        ASSERT_TRUE(client_.socket->startEncryption(TlsRole::Client, credentials(keyB_)));
        // The client's hello is behind the plain bytes in the relay.
        ASSERT_TRUE(spinUntil([&] { return relay.fromClient().size() > plain.size(); }));
        if (!joined) {
            ASSERT_TRUE(spinUntil([&] { return served_.plain == plain; }));
        }
        relay.openGate();
        ASSERT_TRUE(spinUntil([&] {
            return served_.socket->encrypted() && client_.socket->encrypted();
        })) << served_.failure
            << client_.failure;
        EXPECT_EQ(served_.plain, plain);
        EXPECT_EQ(publicKeyOf(served_.peerCertificate), keyB_.publicKeyDer);
        EXPECT_EQ(publicKeyOf(client_.peerCertificate), keyA_.publicKeyDer);

        const std::string secretLine = "print,the secret line " + std::string(100000, 's');
        ASSERT_TRUE(client_.socket->sendData(secretLine));
        ASSERT_TRUE(served_.socket->sendData(secretLine));
        ASSERT_TRUE(spinUntil([&] {
            return served_.secret.size() >= secretLine.size() &&
                   client_.secret.size() >= secretLine.size();
        }));
        EXPECT_EQ(served_.secret, secretLine);
        EXPECT_EQ(client_.secret, secretLine);
        // What crossed the wire holds the plain bytes, and nothing of the line.
        EXPECT_EQ(relay.fromClient().compare(0, plain.size(), plain), 0);
        EXPECT_EQ(relay.fromClient().find("secret"), std::string::npos);
        EXPECT_EQ(relay.fromServer().find("secret"), std::string::npos);
        EXPECT_TRUE(served_.failure.empty() && client_.failure.empty());
        client_.socket->close();
        ASSERT_TRUE(spinUntil([&] { return served_.closed; }));
    }
}

// Exact reads hand the bytes up one at a time; when the owner turns them off (the peer turned
// out to stay plain), the rest of what came is handed up at once, not when more bytes come.
TEST_F(TlsSockets, ExactReadsHandUpOneByteAtATimeUntilTheyAreTurnedOff) {
    std::vector<std::string> pieces;
    onAccepted = [this, &pieces] {
        served_.socket->setExactReads(true);
        served_.socket->onDataArrival = [this, &pieces](std::string_view bytes) {
            pieces.emplace_back(bytes);
            if (pieces.size() == 3) served_.socket->setExactReads(false);
        };
    };
    ASSERT_TRUE(client_.socket->connect("127.0.0.2", port_));
    ASSERT_TRUE(spinUntil([&] { return served_.socket->state() == kStateConnected; }));
    ASSERT_TRUE(client_.socket->sendData("abcdefgh"));
    std::string all;
    ASSERT_TRUE(spinUntil([&] {
        all.clear();
        for (const auto& piece : pieces) all += piece;
        return all == "abcdefgh";
    }));
    ASSERT_GE(pieces.size(), 4u);
    EXPECT_EQ((std::vector<std::string>(pieces.begin(), pieces.begin() + 3)),
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(pieces[3][0], 'd');
    EXPECT_GT(pieces[3].size(), 1u);
}

// What the client wrote between starting and the end of the handshake travels in the session.
TEST_F(TlsSockets, BytesSentDuringTheHandshakeGoInsideTheSession) {
    onAccepted = [this] { served_.socket->setExactReads(true); };
    ASSERT_TRUE(client_.socket->connect("127.0.0.2", port_));
    ASSERT_TRUE(spinUntil([&] { return client_.socket->state() == kStateConnected; }));
    ASSERT_TRUE(client_.socket->sendData(std::string(plainEnd)));
    ASSERT_TRUE(client_.socket->startEncryption(TlsRole::Client, credentials(keyB_)));
    ASSERT_TRUE(client_.socket->sendData("print,early"));
    ASSERT_TRUE(spinUntil([&] { return served_.secret == "print,early"; }));
    EXPECT_EQ(served_.plain, plainEnd);
    EXPECT_FALSE(client_.socket->startEncryption(TlsRole::Client, credentials(keyB_)));
}

// The node paces what it sends by what has left: in the session as on the plain connection,
// every byte sent is told written once, and never more than were sent.
TEST_F(TlsSockets, EveryByteSentIsToldWrittenOnceInPlainAndInTheSession) {
    onAccepted = [this] { served_.socket->setExactReads(true); };
    std::size_t told = 0;
    std::size_t sent = 0;
    client_.socket->onBytesWritten = [&](std::size_t bytes) {
        told += bytes;
        EXPECT_LE(told, sent);
    };
    ASSERT_TRUE(client_.socket->connect("127.0.0.2", port_));
    ASSERT_TRUE(spinUntil([&] { return client_.socket->state() == kStateConnected; }));
    const std::string plain = std::string(1000, 'p') + std::string(plainEnd);
    sent += plain.size();
    ASSERT_TRUE(client_.socket->sendData(plain));
    ASSERT_TRUE(client_.socket->startEncryption(TlsRole::Client, credentials(keyB_)));
    const std::string chunk(64 * 1024, 'c');
    for (int i = 0; i < 64; ++i) {
        sent += chunk.size();
        ASSERT_TRUE(client_.socket->sendData(chunk));
    }
    ASSERT_TRUE(spinUntil([&] { return served_.secret.size() == sent - plain.size(); }, 20000));
    ASSERT_TRUE(spinUntil([&] { return told == sent; }));
    EXPECT_EQ(client_.socket->bytesToWrite(), 0u);
}

// The openssl tool as a foreign client: TLS 1.2 is refused, TLS 1.3 is spoken, and the key it
// presents is the one handed up, so a key other than the pinned one shows.
TEST_F(TlsSockets, AForeignClientGetsOnlyTlsOneThreeAndItsKeyIsHandedUp) {
    onAccepted = [this] {
        EXPECT_TRUE(served_.socket->startEncryption(TlsRole::Server, credentials(keyA_)));
    };
    const std::string malloryFile = writeKeyFile(keyM_, "mallory.pem");
    const struct {
        const char* name;
        QStringList options;
        bool refused;
    } cases[] = {
        {"TLS 1.2 only", {"-tls1_2"}, true},
        {"TLS 1.3 with another key",
         {"-tls1_3", "-cert", QString::fromStdString(malloryFile), "-key",
          QString::fromStdString(malloryFile)},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renew(served_, netA_, keyA_, TlsRole::Server);
        QProcess tool;
        tool.start("openssl", QStringList{"s_client", "-connect",
                                          QString("127.0.0.2:%1").arg(port_), "-no_ign_eof"} +
                                  c.options);
        ASSERT_TRUE(tool.waitForStarted());
        tool.write("print,from the tool\n");
        if (c.refused) {
            tool.closeWriteChannel();
            ASSERT_TRUE(spinUntil([&] { return tool.state() == QProcess::NotRunning; }, 10000));
            EXPECT_NE(tool.exitCode(), 0);
            ASSERT_TRUE(spinUntil([&] { return served_.closed; }));
            EXPECT_FALSE(served_.failure.empty());
            EXPECT_FALSE(served_.socket->encrypted());
            EXPECT_EQ(served_.secret, "");
        } else {
            ASSERT_TRUE(spinUntil([&] { return served_.secret == "print,from the tool\n"; }))
                << served_.failure;
            EXPECT_EQ(publicKeyOf(served_.peerCertificate), keyM_.publicKeyDer);
            EXPECT_NE(publicKeyOf(served_.peerCertificate), keyB_.publicKeyDer);
            tool.closeWriteChannel();
            ASSERT_TRUE(spinUntil([&] { return tool.state() == QProcess::NotRunning; }, 10000));
            EXPECT_NE(tool.readAllStandardOutput().indexOf("TLSv1.3"), -1);
        }
    }
}

}  // namespace
}  // namespace qb::platform::qt
