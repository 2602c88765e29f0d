// Peers that do not keep to the wire: garbage, endless bytes, numbers out of range, names that
// leave the folders, answers nobody asked for, the numbers of other transfers, huge searches and
// storms of connections. Each gets what the node does for such a message or a bounded refusal,
// no file appears outside the download folder, and the node stays up for the peers that behave.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "core/bounds.h"
#include "core/transport.h"
#include "sharing/transfers.h"
#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

namespace fs = std::filesystem;

const std::string notFound = "print,File not found or currenty open. Refresh directory.";

// Every file under a folder, by its path relative to the folder, with its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = readFile(e.path());
    return out;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class BadPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ann.put("share", "a.txt", "shared by Ann");
        ann.form().ChkUpload = 1;
        w.connect(bob, ann);
        eve.connectTo(ann);
        mark();
    }

    std::vector<std::string> exchange(const std::string& m) { return eve.exchange(m); }
    // Eve lists a name and Ann's user asks her for it.
    std::vector<std::string> annRequestsFromEve(const std::string& name) {
        exchange("showFiles,1," + name);
        ann.select("Eve");
        auto& list = ann.form().lstFiles;
        list.select(list.count() - 1);
        ann.node->cmdRequestFile_Click();
        w.run();
        return eve.take();
    }
    // A raw connection to Ann from another host, not logged.
    std::unique_ptr<platform::Socket> stranger(const std::string& ip) {
        if (!strangers.count(ip)) strangers[ip] = w.network.host(ip);
        auto s = strangers[ip]->createSocket();
        s->connect(ann.ip, ann.st().connectionPort);
        return s;
    }
    int openSlots() {
        int n = 0;
        for (int s = 1; s <= ann.st().slotCount; ++s)
            n += ann.st().slotState(s) != platform::kStateClosed;
        return n;
    }
    std::size_t heldBytes() {
        std::size_t most = 0;
        for (int s = 0; s <= ann.st().slotCount; ++s)
            most = std::max(most, ann.node->transport().bufferedBytes(s));
        return most;
    }
    std::vector<std::string> topLevelEntries() {
        std::vector<std::string> keys;
        for (const auto& e : ann.form().tvwConnects.entries())
            if (e.parentKey.empty()) keys.push_back(e.key);
        return keys;
    }
    // From here on, no file may change but in a download folder.
    void mark() { before = filesUnder(w.root); }
    std::vector<std::string> writtenOutsideDownloads() {
        auto inDownloads = [&](const std::string& path) {
            return std::any_of(w.hosts.begin(), w.hosts.end(), [&](const auto& h) {
                return path.rfind(fs::relative(h->down, w.root).string() + "/", 0) == 0;
            });
        };
        const auto after = filesUnder(w.root);
        std::vector<std::string> changed;
        for (const auto& [path, bytes] : after) {
            const auto was = before.find(path);
            if (!inDownloads(path) && (was == before.end() || was->second != bytes))
                changed.push_back(path);
        }
        for (const auto& [path, bytes] : before)
            if (!after.count(path)) changed.push_back(path);
        return changed;
    }
    // Ann still serves the peers that behave: Bob's chat reaches her, a newcomer connects, is
    // counted, chats and is answered; her counter shows what is open.
    void expectStillUp() {
        EXPECT_EQ(writtenOutsideDownloads(), std::vector<std::string>{});
        bob.form().txtSend = "still there?";
        bob.node->cmdSend_Click();
        w.run();
        EXPECT_TRUE(contains(ann.transcript(), "\r\nBob: still there?"));
        Host& cy = w.addHost("10.0.0.3", "Cy");
        mark();  // Cy's start-up writes its own settings
        const int open = ann.st().openCount;
        w.connect(cy, ann);
        EXPECT_EQ(ann.st().openCount, open + 1);
        cy.form().txtSend = "hello Ann";
        cy.node->cmdSend_Click();
        ann.form().txtSend = "hello Cy";
        ann.node->cmdSend_Click();
        w.run();
        EXPECT_TRUE(contains(ann.transcript(), "\r\nCy: hello Ann"));
        EXPECT_TRUE(contains(cy.transcript(), "\r\nAnn: hello Cy"));
        EXPECT_EQ(ann.st().openCount, openSlots());
        EXPECT_EQ(ann.form().StatusBar1[1].get(),
                  "Connections open: " + std::to_string(ann.st().openCount));
        EXPECT_LE(heldBytes(), core::assemblyBytesMax);
        EXPECT_EQ(writtenOutsideDownloads(), std::vector<std::string>{});
    }

    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann");
    Host& bob = w.addHost("10.0.0.2", "Bob");
    RawPeer eve{w, "10.0.0.66", "Eve"};
    std::map<std::string, std::string> before;
    std::map<std::string, std::unique_ptr<platform::Network>> strangers;
};

// Real messages of every verb, for cutting up and joining.
const std::vector<std::string> realMessages = {
    "print,hello, Ann",
    "myInfo,Eve,10.0.0.66,yes,0,null",
    "myInfo,Eve,10.0.0.66,yes,2,X,10.1.1.1,yes,Y,10.1.1.2,no,null",
    "listOfContacts,1,Z,10.1.1.3,yes,null",
    "requestContacts,null",
    "welcome,null",
    "printWelcome,Hi there",
    "requestDir,null",
    "showFiles,2,a.txt,b.txt",
    "requestFile,a.txt",
    "makeFile,2,a.txt",
    "setupFile,2,3",
    "uploadingFile,up.txt",
    "makeFile,3,up.txt",
    "sendFile,2",
    "moreFile,2,some bytes",
    "fileDone,2",
    "searchFor,txt,Eve,10.0.0.66,null",
    "fileFound,Update your Quinbarrow*a.txt,Eve,10.0.0.66,Ann,10.0.0.1,null",
};

TEST_F(BadPeers, GarbageOfEveryShapeLeavesTheNodeUp) {
    std::mt19937 gen(w.seed);
    auto below = [&gen](std::size_t n) { return static_cast<std::size_t>(gen() % n); };
    auto randomBytes = [&] {
        std::string s(1 + below(3000), '\0');
        for (char& c : s) c = static_cast<char>(gen());
        return s;
    };
    // Real messages cut short, joined, with a byte changed here and there.
    auto brokenMessages = [&] {
        std::string s;
        for (std::size_t n = 1 + below(4); n > 0; --n) {
            std::string m = realMessages[below(realMessages.size())];
            m.resize(below(m.size() + 1));
            if (!m.empty() && below(3) == 0) m[below(m.size())] = static_cast<char>(gen());
            s += m;
        }
        return s.empty() ? std::string(",") : s;
    };
    auto introducedStranger = stranger("10.0.0.77");
    w.run();
    introducedStranger->sendData("myInfo,Sam,10.0.0.77,no,0,null");
    auto silentStranger = stranger("10.0.0.78");
    w.run();
    for (platform::Socket* from :
         {eve.sock.get(), introducedStranger.get(), silentStranger.get()}) {
        for (int i = 0; i < 300; ++i) {
            from->sendData(i % 2 ? randomBytes() : brokenMessages());
            // Sometimes within the settle time, sometimes well after it.
            w.runUntil([] { return false; }, static_cast<std::int64_t>(below(120)));
            ASSERT_LE(heldBytes(), core::assemblyBytesMax);
        }
    }
    eve.sock->close();
    introducedStranger->close();
    silentStranger->close();
    w.run(sharing::setupWaitMs + 5000);
    EXPECT_EQ(ann.st().openCount, 1);
    EXPECT_EQ(topLevelEntries(), std::vector<std::string>{"Bob10.0.0.2"});
    EXPECT_EQ(ann.node->transfers().openFileCount(), 0);
    EXPECT_TRUE(ann.node->transfers().unanswered().empty());
    expectStillUp();
}

TEST_F(BadPeers, IntroductionsOverAndOverLeaveNoEntryBehind) {
    // A connection introduces itself once: later introductions change nothing and get no
    // welcome, whatever name or contacts they bring.
    const std::vector<std::string> introductions = {
        "myInfo,Eve2,10.0.0.66,yes,1,X,10.1.1.1,yes,null",
        "myInfo,,10.0.0.66,no,0,null",
        "myInfo,Eve,10.0.0.66,yes,2,Y,10.1.1.2,no,Z,10.1.1.3,yes,null",
    };
    for (const auto& m : introductions) {
        EXPECT_TRUE(exchange(m).empty()) << m;
        EXPECT_EQ(topLevelEntries(), (std::vector<std::string>{"Bob10.0.0.2", "Eve10.0.0.66"}))
            << m;
    }
    EXPECT_TRUE(ann.form().tvwConnects.children("Eve10.0.0.66").empty());
    // A peer without a name is a peer all the same: its entry goes when it does.
    RawPeer nameless{w, "10.0.0.67", ""};
    nameless.connectTo(ann);
    EXPECT_EQ(topLevelEntries().size(), 3u);
    eve.sock->close();
    nameless.sock->close();
    w.run();
    EXPECT_EQ(topLevelEntries(), std::vector<std::string>{"Bob10.0.0.2"});
    EXPECT_EQ(ann.form().tvwConnects.entries().size(), 1u);
    EXPECT_EQ(ann.st().openCount, 1);
    expectStillUp();
}

TEST_F(BadPeers, TheLongestListsAreReadUpToTheirBoundsAndReplacedWhole) {
    // Counts at the top of the 16-bit range, with every entry there: a contact list and a
    // listing of several megabytes each. What lies past the node's bounds is read and ignored.
    auto contacts = [](char tag) {
        std::string m = "listOfContacts,32767";
        for (int i = 0; i < 32767; ++i)
            m += "," + std::string(60, tag) + std::to_string(i) + ",10.9." +
                 std::to_string(i / 256) + "." + std::to_string(i % 256) + ",yes";
        return m + ",null";
    };
    std::string listing = "showFiles,32767";
    for (int i = 0; i < 32767; ++i) listing += "," + std::string(60, 'f') + std::to_string(i);
    const auto& tree = ann.form().tvwConnects;
    const auto contactsMax = static_cast<std::size_t>(core::listedContactsMax);
    EXPECT_TRUE(exchange(contacts('a')).empty());
    EXPECT_EQ(tree.children("Eve10.0.0.66").size(), contactsMax);
    EXPECT_TRUE(exchange(contacts('b')).empty());
    const auto children = tree.children("Eve10.0.0.66");
    ASSERT_EQ(children.size(), contactsMax);
    EXPECT_EQ(children.front()->text, std::string(60, 'b') + "0");
    EXPECT_EQ(children.back()->text, std::string(60, 'b') + std::to_string(contactsMax - 1));
    EXPECT_TRUE(exchange(listing).empty());
    EXPECT_EQ(ann.form().lstFiles.count(), core::listedRowsMax);
    EXPECT_EQ(ann.form().lstFiles.item(core::listedRowsMax - 1),
              std::string(60, 'f') + std::to_string(core::listedRowsMax - 1));
    eve.sock->close();
    w.run();
    EXPECT_EQ(tree.entries().size(), 1u);
    EXPECT_TRUE(ann.st().lstNodes_nodes[2].empty());
    expectStillUp();
}

TEST_F(BadPeers, EndlessBytesAreDroppedAndTheSlotRecovers) {
    // What comes before the flood: nothing, or the start of a message of each grammar.
    const std::vector<std::string> starts = {"", "print,", "myInfo,Eve,10.0.0.66,yes,1,",
                                             "searchFor,abc,Eve,10.0.0.66,", "showFiles,3,"};
    const std::string piece(64 * 1024, 'x');
    for (const auto& start : starts) {
        ann.view.clear();
        const std::string transcript = ann.transcript();
        eve.send(start);
        // Six megabytes without a comma, never quiet long enough to end the message.
        std::size_t most = 0;
        for (std::size_t sent = 0; sent < 6 * 1024 * 1024; sent += piece.size()) {
            eve.send(piece);
            w.runUntil([] { return false; }, 5);
            most = std::max(most, heldBytes());
            ASSERT_LE(most, core::assemblyBytesMax) << start;
        }
        EXPECT_GT(most, core::assemblyBytesMax - piece.size()) << start;
        w.run();
        EXPECT_EQ(heldBytes(), 0u) << start;
        EXPECT_TRUE(ann.boxes().empty()) << start;
        EXPECT_EQ(ann.transcript(), transcript) << start;
        EXPECT_TRUE(exchange("print,after the flood").empty());
        EXPECT_TRUE(ann.transcript().ends_with("\r\nEve: after the flood")) << start;
        w.log.clear();
        w.reads.clear();
    }
    expectStillUp();
}

TEST_F(BadPeers, NumbersOutOfRangeAreRefused) {
    // Ann has announced a.txt to Eve as number 2 and awaits e.txt from her.
    ASSERT_EQ(exchange("requestFile,a.txt"), std::vector<std::string>{"makeFile,2,a.txt"});
    ASSERT_EQ(annRequestsFromEve("e.txt"), std::vector<std::string>{"requestFile,e.txt"});
    const std::vector<std::string> lstFiles = ann.form().lstFiles.items();
    struct Case {
        std::string message;
        std::vector<std::string> answer;
        std::vector<std::string> boxes;
    };
    std::vector<Case> cases;
    // Where a comma ends the number, the whole number is read and refused.
    for (const std::string f : {"0", "1", "203", "99999", "-1", "40000"}) {
        for (const std::string& m :
             {"setupFile," + f + ",3", "moreFile," + f + ",x", "makeFile," + f + ",e.txt"})
            cases.push_back({m, {}, {}});
    }
    // Where the number ends the message, so do its last digit, the quiet after it, or the
    // digits that can no longer make a file number.
    for (const std::string f : {"0", "1", "203", "-1"}) {
        for (const std::string& m : {"setupFile,2," + f, "fileDone," + f})
            cases.push_back({m, {}, {}});
        if (f != "203") cases.push_back({"sendFile," + f, {}, {}});
    }
    // A number longer than any file number is read as far as it can be one; the digits after
    // it arrive as a message without a comma.
    cases.push_back({"sendFile,99999", {}, {"cutString error #1", "999"}});
    // So is one that begins like the only number open in its role: sendFile,2 ends at the 2,
    // and the file announced as 2, not set up yet, sends nothing.
    cases.push_back({"sendFile,203", {}, {"cutString error #1", "03"}});
    cases.push_back({"fileDone,40000", {}, {"cutString error #1", "000"}});
    cases.push_back({"setupFile,5,99999", {}, {"cutString error #1", "999"}});
    // Counts beyond 16 bits: the listing and the contact list are dropped.
    cases.push_back({"showFiles,40000,x,y", {}, {}});
    cases.push_back({"listOfContacts,40000,X,10.1.1.1,yes,null", {}, {}});
    for (const auto& c : cases) {
        ann.view.clear();
        EXPECT_EQ(exchange(c.message), c.answer) << c.message;
        EXPECT_EQ(ann.boxes(), c.boxes) << c.message;
    }

    EXPECT_EQ(ann.form().lstFiles.items(), lstFiles);
    EXPECT_TRUE(ann.form().tvwConnects.children("Eve10.0.0.66").empty());
    EXPECT_TRUE(ann.st().lstNodes_nodes[static_cast<std::size_t>(ann.slotOf("Eve"))].empty());
    // Both transfers are where they were: the refusals took nothing.
    EXPECT_EQ(exchange("makeFile,4,e.txt"), std::vector<std::string>{"setupFile,4,3"});
    EXPECT_EQ(exchange("setupFile,2,7"), std::vector<std::string>{"moreFile,7,shared by Ann"});
    EXPECT_EQ(exchange("sendFile,2"), std::vector<std::string>{"fileDone,7"});
    EXPECT_EQ(exchange("moreFile,3,from Eve"), std::vector<std::string>{"sendFile,4"});
    EXPECT_TRUE(exchange("fileDone,3").empty());
    EXPECT_EQ(readFile(ann.down / "e.txt"), "from Eve");
    expectStillUp();
}

TEST_F(BadPeers, NamesThatLeaveTheFoldersAreRefused) {
    const std::string tag = "evil-" + std::to_string(std::random_device()());
    const std::vector<std::string> names = {"..",
                                            ".",
                                            "",
                                            "../" + tag,
                                            "../../" + tag,
                                            "../../../" + tag,
                                            "/tmp/" + tag,
                                            "sub/" + tag,
                                            "..\\" + tag,
                                            "c:" + tag,
                                            "C:\\" + tag,
                                            "/etc/passwd",
                                            "../share/a.txt",
                                            "QB_SoundFile.wav/../../" + tag,
                                            "../QB_SoundFile.wav"};
    for (const auto& name : names) {
        EXPECT_EQ(exchange("requestFile," + name), std::vector<std::string>{notFound}) << name;
        // Asked to take an upload of it, Ann asks for the file, as always; it is never made.
        EXPECT_EQ(exchange("uploadingFile," + name),
                  std::vector<std::string>{"requestFile," + name});
        EXPECT_TRUE(exchange("makeFile,5," + name).empty()) << name;
        // Nor when her user asked for it after Eve listed it.
        EXPECT_EQ(annRequestsFromEve(name), std::vector<std::string>{"requestFile," + name});
        EXPECT_TRUE(exchange("makeFile,6," + name).empty()) << name;
        EXPECT_TRUE(exchange("moreFile,2,bytes").empty()) << name;
    }
    EXPECT_EQ(ann.node->transfers().openFileCount(), 0);
    EXPECT_TRUE(ann.node->transfers().unanswered().empty());
    EXPECT_TRUE(entries(ann.down).empty());
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / tag));
    EXPECT_FALSE(fs::exists(fs::path("/tmp") / tag));
    expectStillUp();
}

TEST_F(BadPeers, AMakeFileNobodyAskedForCreatesNothing) {
    bob.put("share", "b.txt", "from Bob");
    mark();
    // Ann asks Bob; Eve answers first, under Bob's file name.
    ann.select("Bob");
    ann.node->Command1_Click();
    w.run();
    ann.form().lstFiles.select(0);
    ann.node->cmdRequestFile_Click();
    eve.send("makeFile,3,b.txt");
    w.run();
    EXPECT_TRUE(eve.take().empty());
    EXPECT_EQ(readFile(ann.down / "b.txt"), "from Bob");
    // Asked once, answered twice: the second answer finds nothing waiting.
    ASSERT_EQ(annRequestsFromEve("e.txt"), std::vector<std::string>{"requestFile,e.txt"});
    EXPECT_EQ(exchange("makeFile,3,e.txt"), std::vector<std::string>{"setupFile,3,2"});
    EXPECT_TRUE(exchange("makeFile,4,e.txt").empty());
    EXPECT_EQ(ann.node->transfers().openFileCount(), 1);
    eve.sock->close();
    w.run();
    EXPECT_EQ(entries(ann.down), std::vector<std::string>{"b.txt"});
    expectStillUp();
}

TEST_F(BadPeers, NumbersOfOtherTransfersAreIgnored) {
    const std::string annBytes = everyByte(200'000, 1);
    const std::string bobBytes = everyByte(150'000, 2);
    ann.put("share", "big-ann.bin", annBytes);
    bob.put("share", "big-bob.bin", bobBytes);
    mark();
    auto fetch = [&](Host& by, const std::string& from, const std::string& name) {
        by.select(from);
        by.node->Command1_Click();
        w.runUntil([&] { return by.form().lstFiles.count() > 0; });
        const auto& items = by.form().lstFiles.items();
        by.form().lstFiles.select(
            static_cast<int>(std::find(items.begin(), items.end(), name) - items.begin()));
        by.node->cmdRequestFile_Click();
    };
    fetch(bob, "Ann", "big-ann.bin");
    fetch(ann, "Bob", "big-bob.bin");
    // While both run, Eve plays every verb of the exchange with every number Ann may use.
    for (int round = 0; round < 30; ++round) {
        w.runUntil([] { return false; }, 7);
        for (int f = 2; f <= 6; ++f) {
            const std::string n = std::to_string(f);
            for (const std::string& m : {"setupFile," + n + ",9", "sendFile," + n,
                                         "moreFile," + n + ",EVIL", "fileDone," + n})
                eve.send(m);
        }
    }
    w.run();
    EXPECT_TRUE(eve.take().empty());
    EXPECT_EQ(readFile(bob.down / "big-ann.bin"), annBytes);
    EXPECT_EQ(readFile(ann.down / "big-bob.bin"), bobBytes);
    EXPECT_EQ(ann.node->transfers().openFileCount(), 0);
    EXPECT_EQ(bob.node->transfers().openFileCount(), 0);
    expectStillUp();
}

TEST_F(BadPeers, ASearchWithThousandsOfPairsIsDropped) {
    auto pairs = [](int n) {
        std::string p;
        for (int i = 0; i < n; ++i) p += ",N" + std::to_string(i) + ",10.2." + std::to_string(i);
        return p;
    };
    const std::size_t mark = w.log.size();
    auto toBob = [&] { return w.sentSince(mark, ann, bob); };
    EXPECT_TRUE(exchange("searchFor,txt,Eve,10.0.0.66" + pairs(5000) + ",null").empty());
    EXPECT_TRUE(toBob().empty());
    // An answer is passed on along whatever path it carries, once; Bob then drops it.
    const std::string answer =
        "fileFound,Update your Quinbarrow*x.txt,Zed,10.3.0.1,Ann,10.0.0.1,"
        "Bob,10.0.0.2" +
        pairs(5000) + ",null";
    EXPECT_TRUE(exchange(answer).empty());
    EXPECT_EQ(toBob().size(), 1u);
    EXPECT_EQ(bob.node->frmConnect().lstSearch.count(), 0);
    // A search of a sound length is still passed on and answered.
    EXPECT_EQ(exchange("searchFor,txt,Eve,10.0.0.66,null"),
              std::vector<std::string>{"fileFound,Update your Quinbarrow*a.txt,Ann,10.0.0.1,Eve,"
                                       "10.0.0.66,null"});
    EXPECT_EQ(toBob().size(), 2u);
    expectStillUp();
}

TEST_F(BadPeers, ThousandsOfConnectionsOpenedAndClosedLeaveNothingBehind) {
    const int slotsBefore = ann.st().slotCount;
    // One after another: gone before the check, gone after it without a word, or gone after
    // introducing itself. Each slot is free again for the next.
    for (int i = 0; i < 3000; ++i) {
        auto s = stranger("10.0.1.1");
        switch (i % 3) {
            case 0:
                w.runUntil([] { return false; }, 100);
                break;
            case 1:
                w.runUntil([] { return false; }, core::connectionCheckMs + 100);
                break;
            default:
                w.runUntil([] { return false; }, core::connectionCheckMs + 100);
                s->sendData("myInfo,Visitor,10.0.1.1,no,0,null");
                w.runUntil([] { return false; }, 10);
                break;
        }
        s->close();
        w.run();
        ASSERT_EQ(ann.st().openCount, 2) << i;
    }
    EXPECT_EQ(ann.st().slotCount, slotsBefore + 1);

    // All at once: as many slots as connections, and every one of them free again after.
    std::vector<std::unique_ptr<platform::Socket>> crowd;
    for (int i = 0; i < 3000; ++i)
        crowd.push_back(stranger("10.0.1." + std::to_string(2 + i % 200)));
    w.run();
    EXPECT_EQ(ann.st().openCount, 3002);
    const int slotsAtPeak = ann.st().slotCount;
    EXPECT_EQ(slotsAtPeak, slotsBefore + 3000);
    for (auto& s : crowd) s->close();
    w.run();
    EXPECT_EQ(ann.st().openCount, 2);
    for (int i = 0; i < 300; ++i) {
        auto s = stranger("10.0.1.1");
        w.run();
        s->close();
        w.run();
    }
    EXPECT_EQ(ann.st().slotCount, slotsAtPeak);
    EXPECT_EQ(ann.st().lstNodes.size(), 4u * static_cast<std::size_t>(slotsAtPeak));
    EXPECT_EQ(topLevelEntries(), (std::vector<std::string>{"Bob10.0.0.2", "Eve10.0.0.66"}));
    EXPECT_EQ(ann.st().openCount, 2);
    expectStillUp();
}

TEST_F(BadPeers, BeyondTheLastSlotNumberConnectionsAreRefused) {
    std::vector<std::unique_ptr<platform::Socket>> crowd;
    // From as many addresses: one address may only keep a few connections waiting unintroduced.
    for (int i = 0; i < core::slotCountMax + 10; ++i)
        crowd.push_back(
            stranger("10.0." + std::to_string(2 + i / 250) + "." + std::to_string(1 + i % 250)));
    // All of them in, and gone again before their checks.
    w.runUntil([] { return false; }, core::connectionCheckMs / 2);
    const auto connected = std::count_if(crowd.begin(), crowd.end(), [](const auto& s) {
        return s->state() == platform::kStateConnected;
    });
    // Bob and Eve hold two slots; every other slot number is taken once, the rest refused.
    EXPECT_EQ(ann.st().slotCount, core::slotCountMax);
    EXPECT_EQ(connected, core::slotCountMax - 2);
    EXPECT_EQ(ann.st().openCount, core::slotCountMax);
    for (auto& s : crowd) s->close();
    w.run();
    EXPECT_EQ(ann.st().openCount, 2);
    expectStillUp();
}

}  // namespace
}  // namespace qb::sharingtest
