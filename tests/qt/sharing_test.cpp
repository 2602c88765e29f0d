// Files and searches between two nodes over real loopback connections: Ann on 127.0.0.12,
// Bob on 127.0.0.13, each with folders of its own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QHostAddress>
#include <QTcpServer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "core/node.h"
#include "eventloop.h"
#include "offlineservices.h"
#include "platform/qt/qtclock.h"
#include "platform/qt/qtfilesystem.h"
#include "platform/qt/qtnetwork.h"
#include "platform/qt/qttimers.h"
#include "sharing/transfers.h"

namespace qb::qttest {
namespace {

namespace fs = std::filesystem;

class Boxes : public platform::View {
public:
    void messageBox(const std::string& text, platform::BoxOrigin) override {
        shown.push_back(text);
    }
    void question(const std::string&, std::function<void(bool)>) override {}
    void setFocus(const std::string&) override {}
    std::vector<std::string> shown;
};

// A port free on both addresses; several test runs may share the machine.
int freePortOn(const QHostAddress& a, const QHostAddress& b) {
    const int base = 20000 + static_cast<int>(getpid() % 20000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = 20000 + (base - 20000 + attempt * 131) % 40000;
        QTcpServer sa, sb;
        if (sa.listen(a, static_cast<quint16>(port)) && sb.listen(b, static_cast<quint16>(port)))
            return port;
    }
    return 0;
}

struct QtHost {
    QtHost(const std::string& ip, const std::string& name, const fs::path& root, int port)
        : dir(root / ip), network(QHostAddress(QString::fromStdString(ip))) {
        for (const char* sub : {"app", "share", "down"}) fs::create_directories(dir / sub);
        node = std::make_unique<core::Node>(
            platform::Services{network, timers, clock, view, files, recorder},
            core::Node::Options{(dir / "app").string(), (dir / "share").string()});
        node->frmMain().txtName = name;
        node->state().connectionPort = port;
        node->Form_Load();
        node->setDownloadFolder((dir / "down").string());
    }
    fs::path dir;
    platform::qt::QtNetwork network;
    platform::qt::QtTimers timers;
    platform::qt::QtClock clock;
    platform::qt::QtFileSystem files;
    IdleRecorder recorder;
    Boxes view;
    std::unique_ptr<core::Node> node;
};

class QtSharing : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("qb-qtsharing-" + std::to_string(rd()));
        port = freePortOn(QHostAddress("127.0.0.12"), QHostAddress("127.0.0.13"));
        ASSERT_NE(port, 0);
        ann = std::make_unique<QtHost>("127.0.0.12", "Ann", root, port);
        bob = std::make_unique<QtHost>("127.0.0.13", "Bob", root, port);
        ann->node->cmdConnect_Click("127.0.0.13");
        ASSERT_TRUE(
            spinUntil([&] { return ann->node->frmMain().tvwConnects.contains("Bob127.0.0.13"); }));
        ASSERT_TRUE(
            spinUntil([&] { return bob->node->frmMain().tvwConnects.contains("Ann127.0.0.12"); }));
        // The welcomes and contact lists that follow the introductions go by first: a message
        // that only a quiet time can end must not meet ours in one read on a busy machine.
        spinFor(500);
    }
    void TearDown() override {
        ann.reset();
        bob.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    int port = 0;
    std::unique_ptr<QtHost> ann, bob;
};

TEST_F(QtSharing, FilesGoBothWaysAtOnceByteExact) {
    auto bytes = [](std::size_t n, unsigned seed) {
        std::mt19937 gen(seed);
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
        return s;
    };
    const std::string toAnn = bytes(1'000'003, 1), toBob = bytes(300'000, 2);
    std::ofstream(bob->dir / "share" / "big.bin", std::ios::binary) << toAnn;
    std::ofstream(ann->dir / "share" / "up.bin", std::ios::binary) << toBob;
    bob->node->setShareFolder((bob->dir / "share").string());
    ann->node->setShareFolder((ann->dir / "share").string());
    bob->node->frmMain().ChkUpload = 1;

    auto& a = ann->node->frmMain();
    a.tvwConnects.select("Bob127.0.0.13");
    ann->node->Command1_Click();
    ASSERT_TRUE(spinUntil([&] { return a.lstFiles.count() == 1; }));
    // The listing ends only by a quiet time as well.
    spinFor(200);
    ann->node->cmdRequestFile_Click();
    a.File3.select(0);
    ann->node->cmdUpload_Click();

    const auto done = [](QtHost& h) {
        return h.node->transfers().openFileCount() == 0 &&
               h.node->frmMain().txtOutput.text().find("File successfully downloaded") !=
                   std::string::npos;
    };
    ASSERT_TRUE(spinUntil([&] { return done(*ann) && done(*bob); }, 60'000));
    std::ifstream inA(ann->dir / "down" / "big.bin", std::ios::binary);
    std::ifstream inB(bob->dir / "down" / "up.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(inA), {}), toAnn);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(inB), {}), toBob);
    EXPECT_TRUE(ann->view.shown.empty());
    EXPECT_TRUE(bob->view.shown.empty());
}

TEST_F(QtSharing, ASearchComesBackWithTheMatch) {
    std::ofstream(bob->dir / "share" / "Report.doc") << "x";
    bob->node->setShareFolder((bob->dir / "share").string());
    ann->node->frmConnect().txtSearch = "rep";
    ann->node->cmdSearch_Click();
    auto& rows = ann->node->frmConnect().lstSearch;
    ASSERT_TRUE(spinUntil([&] { return rows.count() == 1; }));
    EXPECT_EQ(rows.item(0), "Report.doc\tBob\t127.0.0.13");
}

}  // namespace
}  // namespace qb::qttest
