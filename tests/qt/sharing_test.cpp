// Files and searches between two nodes over real loopback connections: Ann on 127.0.0.12,
// Bob on 127.0.0.13, each with folders of its own.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QHostAddress>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "eventloop.h"
#include "qthost.h"
#include "sharing/transfers.h"

namespace qb::qttest {
namespace {

class QtSharing : public ::testing::Test {
protected:
    void SetUp() override {
        const int port = freePortOn({QHostAddress("127.0.0.12"), QHostAddress("127.0.0.13")});
        ASSERT_NE(port, 0);
        ann = std::make_unique<QtHost>("127.0.0.12", "Ann", port);
        bob = std::make_unique<QtHost>("127.0.0.13", "Bob", port);
        ASSERT_TRUE(ann->connectTo(*bob));
    }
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
    write(bob->dir / "share" / "big.bin", toAnn);
    write(ann->dir / "share" / "up.bin", toBob);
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
               h.transcriptHas("File successfully downloaded");
    };
    ASSERT_TRUE(spinUntil([&] { return done(*ann) && done(*bob); }, 60'000));
    EXPECT_EQ(readAll(ann->dir / "down" / "big.bin"), toAnn);
    EXPECT_EQ(readAll(bob->dir / "down" / "up.bin"), toBob);
    EXPECT_TRUE(ann->view.boxes().empty());
    EXPECT_TRUE(bob->view.boxes().empty());
}

TEST_F(QtSharing, ASearchComesBackWithTheMatch) {
    write(bob->dir / "share" / "Report.doc", "x");
    bob->node->setShareFolder((bob->dir / "share").string());
    ann->node->frmConnect().txtSearch = "rep";
    ann->node->cmdSearch_Click();
    auto& rows = ann->node->frmConnect().lstSearch;
    ASSERT_TRUE(spinUntil([&] { return rows.count() == 1; }));
    EXPECT_EQ(rows.item(0), "Report.doc\tBob\t127.0.0.13");
}

TEST_F(QtSharing, TheShareListFollowsTheFolderAndAPeerGetsWhatItShows) {
    namespace fs = std::filesystem;
    const fs::path share = bob->dir / "share";
    bob->node->setShareFolder(share.string());
    auto& b = bob->node->frmMain();
    ASSERT_EQ(b.File3.count(), 0);
    // Nothing but the folder changes: no tab is switched, no folder chosen again.
    write(share / "new.txt", "fresh");
    write(share / "other.txt", "more");
    ASSERT_TRUE(spinUntil([&] { return b.File3.count() == 2; }));
    EXPECT_EQ(b.File3.items(), (std::vector<std::string>{"new.txt", "other.txt"}));
    EXPECT_EQ(b.File2.items(), b.File3.items());

    auto& a = ann->node->frmMain();
    a.tvwConnects.select("Bob127.0.0.13");
    ann->node->Command1_Click();
    ASSERT_TRUE(spinUntil([&] { return a.lstFiles.count() == 2; }));
    spinFor(200);
    a.lstFiles.select(0);
    ann->node->cmdRequestFile_Click();
    ASSERT_TRUE(spinUntil([&] { return ann->transcriptHas("File successfully downloaded"); }));
    EXPECT_EQ(readAll(ann->dir / "down" / "new.txt"), "fresh");

    fs::remove(share / "other.txt");
    ASSERT_TRUE(spinUntil([&] { return b.File3.count() == 1; }));
    EXPECT_EQ(b.File3.items(), std::vector<std::string>{"new.txt"});
    // A name the list no longer shows is not served, though the peer's listing still has it.
    a.lstFiles.select(1);
    ASSERT_EQ(a.lstFiles.selectedText(), "other.txt");
    ann->node->cmdRequestFile_Click();
    ASSERT_TRUE(spinUntil([&] {
        return ann->transcriptHas("Bob: File not found or currenty open. Refresh directory.");
    }));
}

// The failure paths the nodes already have, met through links: a link out of the shared folder
// is neither listed nor served, a download over a link is refused, and preferences that lead to
// a fifo are not saved. Nothing a link leads to changes.
TEST_F(QtSharing, ALinkNeverLeadsAFileOutOfItsFolder) {
    namespace fs = std::filesystem;
    write(bob->dir / "share" / "inside.txt", "shared");
    write(bob->dir / "secret.txt", "not shared");
    fs::create_symlink("inside.txt", bob->dir / "share" / "inlink");
    fs::create_symlink("../secret.txt", bob->dir / "share" / "outlink");
    bob->node->setShareFolder((bob->dir / "share").string());
    write(ann->dir / "mine.txt", "Ann's own");
    fs::create_symlink("../mine.txt", ann->dir / "down" / "inside.txt");
    ASSERT_EQ(mkfifo((ann->dir / "fifo").c_str(), 0600), 0);
    // In place of the preferences Ann's node saved at its start.
    fs::remove(ann->dir / "app" / "preferences.cfg");
    fs::create_symlink("../fifo", ann->dir / "app" / "preferences.cfg");

    auto& a = ann->node->frmMain();
    a.tvwConnects.select("Bob127.0.0.13");
    ann->node->Command1_Click();
    ASSERT_TRUE(spinUntil([&] { return a.lstFiles.count() == 2; }));
    spinFor(200);
    EXPECT_EQ(a.lstFiles.item(0), "inlink");
    EXPECT_EQ(a.lstFiles.item(1), "inside.txt");

    // Asked for all the same, the link out is a name Bob does not hold.
    a.lstFiles.add("outlink");
    a.lstFiles.select(2);
    ann->node->cmdRequestFile_Click();
    ASSERT_TRUE(spinUntil([&] {
        return ann->transcriptHas("Bob: File not found or currenty open. Refresh directory.");
    }));

    // Ann's download folder holds a link under the name: the download is refused there.
    a.lstFiles.select(1);
    ann->node->cmdRequestFile_Click();
    ASSERT_TRUE(spinUntil([&] { return !ann->view.boxes().empty(); }));
    EXPECT_EQ(ann->view.boxes().back().text, "Error opening file!");

    ann->node->cmdSave_Click();
    ASSERT_GE(ann->view.boxes().size(), 2u);
    EXPECT_EQ(ann->view.boxes().back().text.rfind("Quinbarrow could not save the preferences", 0),
              0u);

    EXPECT_EQ(readAll(ann->dir / "mine.txt"), "Ann's own");
    EXPECT_EQ(fs::read_symlink(ann->dir / "down" / "inside.txt"), "../mine.txt");
    EXPECT_EQ(fs::symlink_status(ann->dir / "fifo").type(), fs::file_type::fifo);
    EXPECT_EQ(readAll(bob->dir / "secret.txt"), "not shared");
    EXPECT_TRUE(bob->view.boxes().empty());
}

}  // namespace
}  // namespace qb::qttest
