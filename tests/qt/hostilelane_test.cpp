// A hostile peer on the lane over real loopback connections: names longer than a file name,
// claims and waiting requests, a file's end without its check, control characters and short
// searches. What the node keeps stays small, and a plain peer beside it reads what it always read.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpSocket>
#include <string>
#include <vector>

#include "core/bounds.h"
#include "core/lane.h"
#include "eventloop.h"
#include "qthost.h"
#include "sharing/filehash.h"
#include "sharing/transfers.h"

namespace qb::qttest {
namespace {

using namespace std::string_literals;
const std::string notFound = "print,File not found or currenty open. Refresh directory.";

// A peer played by hand on a real socket, on the plain wire or, once switched, on the lane.
struct HandPeer {
    HandPeer(const std::string& to, int port, const std::string& ip, const std::string& name) {
        QObject::connect(&sock, &QTcpSocket::readyRead, [this] {
            const QByteArray b = sock.readAll();
            const std::string bytes(b.constData(), static_cast<std::size_t>(b.size()));
            if (lane) {
                EXPECT_TRUE(reader.feed(bytes, frames)) << reader.error();
            } else {
                plain += bytes;
            }
        });
        sock.connectToHost(QHostAddress(QString::fromStdString(to)), static_cast<quint16>(port));
        EXPECT_TRUE(has("myInfo,"));
        write("myInfo," + name + "," + ip + ",yes,0,null");
    }
    bool has(const std::string& part) {
        return spinUntil([&] { return plain.find(part) != std::string::npos; });
    }
    void write(const std::string& bytes) {
        sock.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    // Both offers made and both second offers sent: every byte after them is framed.
    void switchToLane() {
        const std::string offer(core::laneOfferWelcome);
        ASSERT_TRUE(has(offer));
        write(offer);
        ASSERT_TRUE(spinUntil([&] { return plain.find(offer, plain.find(offer) + 1) != npos; }));
        write(offer);
        const auto second = plain.find(offer, plain.find(offer) + 1) + offer.size();
        lane = true;
        ASSERT_TRUE(reader.feed(std::string_view(plain).substr(second), frames));
    }
    void send(const std::string& m) { write(lane ? core::laneFrame(m) : m); }
    // Whether a frame that begins with head came, waiting for it.
    bool heard(const std::string& head, int timeoutMs = 5000) {
        return spinUntil(
            [&] {
                for (const auto& f : frames)
                    if (f.rfind(head, 0) == 0) return true;
                return false;
            },
            timeoutMs);
    }
    static constexpr auto npos = std::string::npos;
    QTcpSocket sock;
    bool lane = false;
    std::string plain;  // every byte before the switch, or every byte of a plain peer
    core::LaneReader reader;
    std::vector<std::string> frames;
};

class QtHostileLane : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(port, 0);
        write(ann.dir / "share" / "a.txt", "the bytes of a");
        write(ann.dir / "share" / "b.bin", bytes);
        ann.node->setShareFolder((ann.dir / "share").string());
    }
    const sharing::PeerAsks& asks() { return ann.node->transfers().peerAsks(); }
    const int port = freePortOn({QHostAddress("127.0.0.81")});
    QtHost ann{"127.0.0.81", "Ann", port};
    const std::string bytes = std::string(200'000, 'b');
};

TEST_F(QtHostileLane, LongNamesAreRefusedAndWhatIsKeptGoesWithTheConnection) {
    HandPeer eve("127.0.0.81", port, "127.0.0.82", "Eve");
    eve.switchToLane();
    sharing::FileHash part;
    part.update(std::string_view(bytes).substr(0, 70'000));
    eve.send("resumeFile,70000," + part.hex() + ",b.bin");
    // Claims and a waiting request with names of 4 MiB: none is kept.
    const std::string huge(4 * 1024 * 1024 - 64, 'n');
    for (int i = 0; i < 8; ++i) eve.send("resumeFile,1," + part.hex() + "," + huge + char('0' + i));
    spinFor(300);
    EXPECT_EQ(asks().claims(1), 1u);
    EXPECT_LT(asks().bytes(), 1024u);
    eve.send("requestFile,b.bin");
    EXPECT_TRUE(eve.heard("resumeFrom,"));
    // Eve takes her share of the numbers and answers none: a request with a long name is
    // refused at once, a short one waits. b.bin holds one of the numbers already.
    for (int i = 1; i < core::peerFileNumbersMax; ++i) eve.send("requestFile,a.txt");
    ASSERT_TRUE(spinUntil([&] { return ann.node->transfers().openFileCount() == 32; }));
    eve.frames.clear();
    eve.send("requestFile," + huge);
    EXPECT_TRUE(eve.heard(notFound));
    eve.send("requestFile,a.txt");
    spinFor(200);
    EXPECT_EQ(asks().waiting(1), 1u);
    eve.sock.close();
    ASSERT_TRUE(spinUntil([&] { return ann.node->transfers().openFileCount() == 0; }));
    EXPECT_EQ(asks().bytes(), 0u);
    EXPECT_EQ(asks().waiting(1), 0u);
}

TEST_F(QtHostileLane, AFileWhoseEndHasNoCheckIsDiscarded) {
    ann.node->frmMain().ChkUpload = 1;
    HandPeer eve("127.0.0.81", port, "127.0.0.82", "Eve");
    eve.switchToLane();
    eve.send("uploadingFile,up.bin");
    ASSERT_TRUE(eve.heard("requestFile,up.bin"));
    eve.send("makeFile,2,5,up.bin");
    ASSERT_TRUE(eve.heard("setupFile,2,"));
    eve.send("moreFile,2,hello");
    eve.send("fileDone,2");
    ASSERT_TRUE(spinUntil([&] { return !ann.view.boxes().empty(); }));
    EXPECT_EQ(ann.view.boxes().back().text,
              "Quinbarrow discarded up.bin: its sender did not say what it sent (no whole-file "
              "check came with its end). Nothing was saved; try again.");
    EXPECT_FALSE(std::filesystem::exists(ann.dir / "down" / "up.bin"));
    EXPECT_EQ(ann.node->transfers().openFileCount(), 0);
}

TEST_F(QtHostileLane, NoControlCharacterNorShortSearchReachesAPlainPeer) {
    HandPeer eve("127.0.0.81", port, "127.0.0.82", "Eve");
    eve.switchToLane();
    HandPeer pat("127.0.0.81", port, "127.0.0.83", "Pat");
    ASSERT_TRUE(pat.has("welcome,"));
    pat.write("welcome,null");
    ASSERT_TRUE(pat.has("printWelcome,"));
    pat.write("printWelcome,hi");
    spinFor(300);
    // Eve's name, once more on the lane, with a NUL and a line break.
    eve.send("myInfo,E\0v\ne,127.0.0.82,yes,0,null"s);
    EXPECT_TRUE(pat.has("E?v?e,127.0.0.1,"));
    // A search too short is not passed on; one with a NUL goes on with "?" in its place.
    eve.send("searchFor,ab,Eve,127.0.0.82,null");
    eve.send("searchFor,a\0bc,Eve,127.0.0.82,null"s);
    EXPECT_TRUE(pat.has("searchFor,a?bc,Ann,127.0.0.81,Eve,127.0.0.1,null"));
    spinFor(200);
    EXPECT_EQ(pat.plain.find("searchFor,ab,"), std::string::npos);
    EXPECT_EQ(pat.plain.find('\0'), std::string::npos);
    // Pat's own search is answered and passed on byte for byte as ever (the peers connect from
    // 127.0.0.1, the address Ann puts on the path).
    pat.send("searchFor,txt,Pat,127.0.0.83,null");
    EXPECT_TRUE(
        pat.has("fileFound,Update your Quinbarrow*a.txt,Ann,127.0.0.81,Pat,127.0.0.1,null"));
    EXPECT_TRUE(eve.heard("searchFor,txt,Ann,127.0.0.81,Pat,127.0.0.1,null"));
}

}  // namespace
}  // namespace qb::qttest
