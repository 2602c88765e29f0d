// What a peer may read and write of a node's folders, on the real file system over real
// loopback connections: only what the share folder's listing shows is served, the program's
// own files are never listed, served or written whatever the folders are, no name with control
// characters is written, and a file a peer offers never replaces one that is there.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QHostAddress>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "eventloop.h"
#include "qthost.h"
#include "sharing/transfers.h"

namespace qb::qttest {
namespace {

namespace fs = std::filesystem;

const std::string notFound = "print,File not found or currenty open. Refresh directory.";

// A peer played by hand over a real connection: it says what the test tells it and keeps
// every byte that comes back.
struct HandPeer {
    explicit HandPeer(const std::string& ip)
        : address(ip), network(QHostAddress(QString::fromStdString(ip))) {
        sock = network.createSocket();
        sock->onDataArrival = [this](std::string_view b) { received.append(b); };
    }

    // Connects, introduces itself as Eve once the host has, and waits to be in its tree.
    bool connectTo(QtHost& h) {
        sock->connect(h.address, h.node->state().connectionPort);
        if (!spinUntil([&] { return received.find("myInfo,") != std::string::npos; })) return false;
        sock->sendData("myInfo,Eve," + address + ",yes,0,null");
        if (!spinUntil([&] { return h.node->frmMain().tvwConnects.contains("Eve" + address); }))
            return false;
        spinFor(300);  // the welcome and the contacts go by
        received.clear();
        return true;
    }
    // Sends message and waits for awaited in what comes back, which it returns (what came
    // when awaited never did).
    std::string say(const std::string& message, const std::string& awaited) {
        received.clear();
        sock->sendData(message);
        spinUntil([&] { return received.find(awaited) != std::string::npos; });
        return received;
    }
    // Sends message; what comes back in the time a node takes to answer.
    std::string sayUnanswered(const std::string& message) {
        received.clear();
        sock->sendData(message);
        spinFor(400);
        return received;
    }
    // Offers the host the file and sends it as file number 9; false when a step is not
    // answered as a host answers an upload it takes.
    bool upload(QtHost& h, const std::string& name, const std::string& bytes) {
        if (say("uploadingFile," + name, "requestFile," + name) != "requestFile," + name)
            return false;
        const std::string setup = say("makeFile,9," + name, "setupFile,9,");
        if (!setup.starts_with("setupFile,9,")) return false;
        const std::string fR = setup.substr(std::string("setupFile,9,").size());
        if (say("moreFile," + fR + "," + bytes, "sendFile,9") != "sendFile,9") return false;
        received.clear();
        sock->sendData("fileDone," + fR);
        return spinUntil([&] { return h.node->transfers().openFileCount() == 0; });
    }

    std::string address;
    platform::qt::QtNetwork network;
    std::unique_ptr<platform::Socket> sock;
    std::string received;
};

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class PeerFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const int port = freePortOn({QHostAddress("127.0.0.14"), QHostAddress("127.0.0.15")});
        ASSERT_NE(port, 0);
        bob = std::make_unique<QtHost>("127.0.0.14", "Bob", port);
        bob->node->state().programFile = "quinbarrow";
        eve = std::make_unique<HandPeer>("127.0.0.15");
        ASSERT_TRUE(eve->connectTo(*bob));
    }
    fs::path app() const { return bob->dir / "app"; }
    fs::path share() const { return bob->dir / "share"; }
    fs::path down() const { return bob->dir / "down"; }

    std::unique_ptr<QtHost> bob;
    std::unique_ptr<HandPeer> eve;
};

TEST_F(PeerFiles, OnlyWhatTheListingShowsIsServed) {
    write(share() / "a.txt", "shared");
    write(share() / ".hidden_secret", "secret");
    write(share() / "new\nline.txt", "unlisted");
    fs::create_directory(share() / "sub");
    ASSERT_EQ(mkfifo((share() / "fifo").c_str(), 0600), 0);
    bob->node->setShareFolder(share().string());

    EXPECT_EQ(eve->say("requestDir,null", "showFiles,"), "showFiles,1,a.txt");
    for (const char* name : {".hidden_secret", "new\nline.txt", "sub", "fifo"})
        EXPECT_EQ(eve->say(std::string("requestFile,") + name, notFound), notFound) << name;
    EXPECT_EQ(eve->say("requestFile,a.txt", "makeFile,"), "makeFile,2,a.txt");
    // A file that came after the folder was read is served once a listing holds it.
    write(share() / "late.txt", "late");
    EXPECT_EQ(eve->say("requestFile,late.txt", notFound), notFound);
    bob->node->setShareFolder(share().string());
    EXPECT_EQ(eve->say("requestFile,late.txt", "makeFile,"), "makeFile,3,late.txt");
}

TEST_F(PeerFiles, AFileBobOffersIsServedWithSharingOffButNothingElse) {
    write(share() / "a.txt", "offered");
    write(share() / ".hidden_secret", "secret");
    bob->node->setShareFolder(share().string());
    auto& form = bob->node->frmMain();
    form.optShare = 1;
    form.tvwConnects.select("Eve" + eve->address);
    form.File3.select(0);
    eve->received.clear();
    bob->node->cmdUpload_Click();
    ASSERT_TRUE(spinUntil([&] { return eve->received == "uploadingFile,a.txt"; }));
    EXPECT_EQ(eve->say("requestFile,a.txt", "makeFile,"), "makeFile,2,a.txt");
    EXPECT_EQ(eve->say("requestFile,.hidden_secret", "print,"), "print,Directory Search denied.");
}

// The program's folder, the share folder and the download folder, in every way they can
// coincide: a peer neither sees nor fetches nor writes the program's own files.
struct Folders {
    const char* what;
    const char* share;  // "app", "share" or "down"
    const char* down;
};

class OwnFiles : public PeerFiles, public ::testing::WithParamInterface<Folders> {};

TEST_P(OwnFiles, AreNeverListedServedOrWritten) {
    const std::map<std::string, std::string> own = {
        {"preferences.cfg", "Bob's preferences"},
        {"favorites.cfg", "Bob's favourites"},
        {"Log_12_22_2026.1", "Bob's log"},
        {"QB_SoundFile.wav", "Bob's clip"},
        {"quinbarrow", "Bob's program"},
        {"preferences.cfg.Ab12Cd", "a save of the preferences on its way"},
    };
    bob->node->frmMain().ChkUpload = 1;
    for (const auto& [name, bytes] : own) write(app() / name, bytes);
    const fs::path shareDir = bob->dir / GetParam().share, downDir = bob->dir / GetParam().down;
    write(shareDir / "a.txt", "shared");
    ASSERT_TRUE(bob->node->setShareFolder(shareDir.string()));
    ASSERT_TRUE(bob->node->setDownloadFolder(downDir.string()));

    EXPECT_EQ(eve->say("requestDir,null", "showFiles,"), "showFiles,1,a.txt");
    for (const auto& [name, bytes] : own)
        EXPECT_EQ(eve->say("requestFile," + name, notFound), notFound) << name;

    // An upload under such a name is kept under the first numbered name; a clip is the one
    // file a peer sends under the program's name, and that goes to the program's folder.
    const std::map<std::string, std::string> uploads = {
        {"preferences.cfg", "preferences (2).cfg"},
        {"favorites.cfg", "favorites (2).cfg"},
        {"Log_12_22_2026.1", "Log_12_22_2026 (2).1"},
        {"quinbarrow", "quinbarrow (2)"},
        {"preferences.cfg.Ab12Cd", "preferences.cfg (2).Ab12Cd"},
    };
    for (const auto& [name, saved] : uploads) {
        ASSERT_TRUE(eve->upload(*bob, name, "Eve's " + name)) << name;
        EXPECT_EQ(readAll(downDir / saved), "Eve's " + name) << name;
        EXPECT_TRUE(bob->transcriptHas(name +
                                       " is the name of a file of Quinbarrow's own, so "
                                       "this one is saved as " +
                                       saved + "."))
            << name;
    }
    for (const auto& [name, bytes] : own) EXPECT_EQ(readAll(app() / name), bytes) << name;
    // What peers sent is all that the listing adds, where it lands in the share folder.
    if (shareDir == downDir) {
        eve->say("requestDir,null", "showFiles,");
        EXPECT_EQ(eve->received.substr(0, 12), "showFiles,6,");
    }
    EXPECT_TRUE(bob->view.boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryOverlap, OwnFiles,
                         ::testing::Values(Folders{"AllApart", "share", "down"},
                                           Folders{"ShareIsTheProgramsFolder", "app", "down"},
                                           Folders{"DownloadsGoToTheProgramsFolder", "share",
                                                   "app"},
                                           Folders{"ShareAndDownloadsTogether", "share", "share"},
                                           Folders{"AllInTheProgramsFolder", "app", "app"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(PeerFiles, NoNameWithControlCharactersIsWritten) {
    bob->node->frmMain().ChkUpload = 1;
    for (const std::string name : {"cr\r.txt", "new\nline.txt", "tab\t.txt", "del\x7f.txt"}) {
        eve->say("uploadingFile," + name, "requestFile,");
        EXPECT_EQ(eve->sayUnanswered("makeFile,9," + name), "") << name;
    }
    EXPECT_TRUE(entries(down()).empty());
    EXPECT_EQ(bob->node->transfers().openFileCount(), 0);
}

TEST_F(PeerFiles, AnUploadTakesTheFirstNameNothingHas) {
    bob->node->frmMain().ChkUpload = 1;
    write(down() / "a.txt", "the first a.txt");
    fs::create_directory(down() / "a (2).txt");
    fs::create_symlink(down() / "gone", down() / "a (3).txt");
    ASSERT_EQ(mkfifo((down() / "a (4).txt").c_str(), 0600), 0);
    fs::create_symlink(down() / "a.txt", down() / "b.txt");

    ASSERT_TRUE(eve->upload(*bob, "a.txt", "Eve's a.txt"));
    ASSERT_TRUE(eve->upload(*bob, "a.txt", "Eve's second a.txt"));
    ASSERT_TRUE(eve->upload(*bob, "b.txt", "Eve's b.txt"));
    ASSERT_TRUE(eve->upload(*bob, "c.txt", "Eve's c.txt"));

    EXPECT_EQ(readAll(down() / "a.txt"), "the first a.txt");
    EXPECT_EQ(readAll(down() / "a (5).txt"), "Eve's a.txt");
    EXPECT_EQ(readAll(down() / "a (6).txt"), "Eve's second a.txt");
    EXPECT_EQ(fs::read_symlink(down() / "b.txt"), down() / "a.txt");
    EXPECT_EQ(readAll(down() / "b (2).txt"), "Eve's b.txt");
    EXPECT_EQ(readAll(down() / "c.txt"), "Eve's c.txt");
    EXPECT_EQ(entries(down()),
              (std::vector<std::string>{"a (2).txt", "a (3).txt", "a (4).txt", "a (5).txt",
                                        "a (6).txt", "a.txt", "b (2).txt", "b.txt", "c.txt"}));
    for (const auto& [name, saved] : std::vector<std::pair<std::string, std::string>>{
             {"a.txt", "a (5).txt"}, {"a.txt", "a (6).txt"}, {"b.txt", "b (2).txt"}}) {
        EXPECT_TRUE(bob->transcriptHas("A file named " + name +
                                       " is already in the download folder, so this one is "
                                       "saved as " +
                                       saved + "."))
            << saved;
    }
    EXPECT_TRUE(bob->view.boxes().empty());
}

TEST_F(PeerFiles, AnUploadInTheCodePageFindsItsNameTakenOnDiskAndSavesBesideIt) {
    // The wire carries the name in the code page (0xE9, e acute); the disk holds it in UTF-8.
    bob->node->frmMain().ChkUpload = 1;
    write(down() / "caf\u00e9.txt", "the first");
    ASSERT_TRUE(eve->upload(*bob, "caf\xE9.txt", "Eve's"));
    EXPECT_EQ(readAll(down() / "caf\u00e9.txt"), "the first");
    EXPECT_EQ(readAll(down() / "caf\u00e9 (2).txt"), "Eve's");
    EXPECT_TRUE(bob->transcriptHas(
        "A file named caf\u00e9.txt is already in the download folder, so this one is saved as "
        "caf\u00e9 (2).txt."));
}

TEST_F(PeerFiles, ANameTakenWhileTheUploadRunsIsNotReplaced) {
    bob->node->frmMain().ChkUpload = 1;
    eve->say("uploadingFile,x.txt", "requestFile,x.txt");
    ASSERT_EQ(eve->say("makeFile,9,x.txt", "setupFile,9,"), "setupFile,9,2");
    write(down() / "x.txt", "made meanwhile");
    eve->say("moreFile,2,Eve's x.txt", "sendFile,9");
    eve->sayUnanswered("fileDone,2");
    EXPECT_EQ(readAll(down() / "x.txt"), "made meanwhile");
    EXPECT_EQ(entries(down()), std::vector<std::string>{"x.txt"});
    ASSERT_EQ(bob->view.boxes().size(), 1u);
    EXPECT_EQ(bob->view.boxes()[0].text,
              "Quinbarrow could not save x.txt into the download folder.");
}

}  // namespace
}  // namespace qb::qttest
