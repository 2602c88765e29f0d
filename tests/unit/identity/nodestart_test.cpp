// A whole node's identity over the real key store: the ID made on the first start is the one
// it keeps across restarts, the one nearby nodes hear, and the one the About window shows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "discovery/announcement.h"
#include "identity/nodeid.h"
#include "node/node.h"
#include "platform/openssl/opensslkeystore.h"
#include "sim/nofiles.h"
#include "sim/platform/simclock.h"
#include "sim/platform/simdatagrams.h"
#include "sim/platform/simnetwork.h"
#include "sim/platform/simrecorder.h"
#include "sim/platform/simscheduler.h"
#include "sim/platform/simtimers.h"
#include "sim/platform/simview.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// One data folder on disk for the node's key (removed at the end); everything else simulated.
class NodeStart : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("qb-nodestart-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(std::random_device{}()));
        fs::create_directories(root_);
        lan.onSent = [this](const std::string&, const std::string& to, const std::string& b) {
            if (to != "group") return;
            const auto d = discovery::parseDatagram(b);
            if (d && d->kind == discovery::Datagram::Kind::Announcement) heard.push_back(d->facts);
        };
    }
    void TearDown() override { fs::remove_all(root_); }

    // A start of the node: built, loaded, and given a moment to announce itself.
    struct Run {
        Run(NodeStart& t, platform::KeyStore* keys)
            : network(t.net.host("10.0.0.1")),
              view(&t.scheduler),
              files("/sim/10.0.0.1"),
              recorder(&t.scheduler),
              socket(t.lan, "10.0.0.1"),
              node({*network, t.timers, t.clock, view, files, recorder}, options(t, keys)) {
            node.frmMain().txtOutput.onAppend(
                [this](const std::string& piece, bool) { lines.push_back(piece.substr(2)); });
            node.Form_Load();
            t.scheduler.runFor(500);
        }
        node::Node::Options options(NodeStart& t, platform::KeyStore* keys) {
            node::Node::Options o{t.root_.string() + "/", t.root_.string()};
            o.datagrams = &socket;
            o.keyStore = keys;
            return o;
        }
        std::unique_ptr<platform::Network> network;
        sim::SimView view;
        sim::NoFiles files;
        sim::SimRecorder recorder;
        sim::SimDatagramSocket socket;
        node::Node node;
        std::vector<std::string> lines;
    };

    fs::path root_;
    platform::openssl::OpenSslKeyStore keys;
    sim::SimClock clock;
    sim::SimScheduler scheduler{clock};
    sim::SimTimers timers{scheduler};
    sim::SimNetwork net{scheduler, 1};
    sim::SimLan lan{scheduler};
    std::vector<discovery::Announcement> heard;
};

// The ID as announcements carry it: lower case, without the groups' dashes.
std::string wireForm(const std::string& shown) {
    std::string out;
    for (char c : shown)
        if (c != '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

TEST_F(NodeStart, IdMadeOnFirstStartSurvivesRestartAndIsAnnounced) {
    std::string shown;
    {
        Run first(*this, &keys);
        shown = first.node.aboutIdentity();
        EXPECT_TRUE(first.lines.empty());  // nothing to say when the key is fine
    }
    ASSERT_EQ(shown.rfind("Node ID: ", 0), 0u) << shown;
    const std::string id = shown.substr(9);
    const auto digest = identity::parseNodeId(id);
    ASSERT_TRUE(digest);
    EXPECT_EQ(identity::formatNodeId(*digest), id);  // grouped as identity writes it
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().nodeId, wireForm(id));
    EXPECT_EQ(heard.front().fingerprint.size(), 64u);  // the SHA-256 in hex

    heard.clear();
    Run second(*this, &keys);
    EXPECT_EQ(second.node.aboutIdentity(), shown);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().nodeId, wireForm(id));
}

TEST_F(NodeStart, UnusableKeySaysSoOnceAndFallsBackToRandomId) {
    std::ofstream(root_ / platform::KeyStore::keyFileName) << "not a key";
    Run run(*this, &keys);
    const std::string about = run.node.aboutIdentity();
    EXPECT_NE(about.find("stays unencrypted"), std::string::npos) << about;
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0], about);
    ASSERT_FALSE(heard.empty());
    EXPECT_TRUE(discovery::validNodeId(heard.front().nodeId));
    EXPECT_TRUE(heard.front().fingerprint.empty());
    // The file is left as it was, for its user to recover.
    std::ifstream in(root_ / platform::KeyStore::keyFileName);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "not a key");
}

TEST_F(NodeStart, WithoutKeyStoreAboutSaysTheLaneIsUnencrypted) {
    Run run(*this, nullptr);
    EXPECT_NE(run.node.aboutIdentity().find("stays unencrypted"), std::string::npos);
    ASSERT_FALSE(heard.empty());
    EXPECT_TRUE(heard.front().fingerprint.empty());
}

}  // namespace
}  // namespace qb
