// The lane over real loopback connections: a peer played by hand on the plain wire reads what
// it always read, and a node that offers the lane and one that does not still share files.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpSocket>
#include <memory>
#include <string>

#include "core/transport.h"
#include "eventloop.h"
#include "qthost.h"
#include "sharing/transfers.h"

namespace qb::qttest {
namespace {

// Plays the peer by hand through a bare socket, once against a node that offers the lane and once
// against one that does not. All bytes from the node are gathered in received and compared as one
// string at the end, so a single extra or changed byte fails the test.
TEST(QtLane, APlainPeerReadsWhatItAlwaysReadApartFromTheWelcomeField) {
    for (const bool laneOffer : {true, false}) {
        SCOPED_TRACE(laneOffer);
        const int port = freePortOn({QHostAddress("127.0.0.71")});
        ASSERT_NE(port, 0);
        QtHost ann("127.0.0.71", "Ann", port, nullptr, laneOffer);
        QTcpSocket peer;
        std::string received;
        // TCP may deliver a message in pieces or several at once, hence the appending.
        QObject::connect(&peer, &QTcpSocket::readyRead, [&] {
            const QByteArray b = peer.readAll();
            received.append(b.constData(), static_cast<std::size_t>(b.size()));
        });
        // Searches everything received so far, so a part that has already come is found without
        // waiting.
        const auto has = [&](const std::string& part) {
            return spinUntil([&] { return received.find(part) != std::string::npos; });
        };
        peer.connectToHost(QHostAddress("127.0.0.71"), static_cast<quint16>(port));
        ASSERT_TRUE(has("myInfo,Ann,"));
        peer.write("myInfo,Pat,127.0.0.72,yes,0,null");
        const std::string welcome = laneOffer ? "welcome,qblane1" : "welcome,null";
        ASSERT_TRUE(has(welcome));
        // The peer declines in both passes, so an offer from the node alone must not open a lane.
        peer.write("welcome,null");
        ASSERT_TRUE(has("printWelcome,"));
        // Messages follow each other without a separator, as the joined string below shows; the
        // pauses let the node read one before the next is sent.
        spinFor(200);
        peer.write("printWelcome,Hi from Pat");
        spinFor(200);
        ann.node->frmMain().txtSend = "hello, Pat";
        ann.node->cmdSend_Click();
        ASSERT_TRUE(has("print,hello, Pat"));
        peer.write("print,hello, Ann");
        ASSERT_TRUE(spinUntil([&] { return ann.transcriptHas("Pat: hello, Ann"); }));
        // Lets stray bytes arrive before the exact comparison.
        spinFor(200);
        EXPECT_EQ(received, "myInfo,Ann," + ann.node->frmMain().txtLocalIP.get() + ",yes,0,null" +
                                welcome + "printWelcome," + ann.node->state().welcomeMessage +
                                "print,hello, Pat");
        EXPECT_FALSE(ann.node->transport().laneOut(1));
        EXPECT_FALSE(ann.node->transport().laneIn(1));
    }
}

// Bob offers the lane in both passes and Ann only in the first, so Bob's outgoing lane must exist
// exactly when Ann offers too.
TEST(QtLane, ALaneNodeAndAPlainOnlyNodeShareFilesBothWays) {
    for (const bool annOffers : {true, false}) {
        SCOPED_TRACE(annOffers);
        const int port = freePortOn({QHostAddress("127.0.0.73"), QHostAddress("127.0.0.74")});
        ASSERT_NE(port, 0);
        QtHost ann("127.0.0.73", "Ann", port, nullptr, annOffers);
        QtHost bob("127.0.0.74", "Bob", port, nullptr, true);
        ASSERT_TRUE(ann.connectTo(bob));
        EXPECT_EQ(bob.node->transport().laneOut(1), annOffers);
        // 0x2c is the comma, which also separates the fields of the messages, so the content must
        // not be taken for message text.
        const std::string bytes(50'000, '\x2c');
        write(bob.dir / "share" / "b.bin", bytes);
        bob.node->setShareFolder((bob.dir / "share").string());
        auto& a = ann.node->frmMain();
        // The entry's key is the peer's name directly followed by its address.
        a.tvwConnects.select("Bob127.0.0.74");
        ann.node->Command1_Click();
        ASSERT_TRUE(spinUntil([&] { return a.lstFiles.count() == 1; }));
        spinFor(200);
        ann.node->cmdRequestFile_Click();
        // Waits for the transcript line and for no open files, so that the copy is closed before
        // it is read back.
        ASSERT_TRUE(spinUntil([&] {
            return ann.transcriptHas("File successfully downloaded from Bob.") &&
                   ann.node->transfers().openFileCount() == 0;
        }));
        EXPECT_EQ(readAll(ann.dir / "down" / "b.bin"), bytes);
    }
}

}  // namespace
}  // namespace qb::qttest
