// Text of any script between nodes on the lane, and what crosses to and from a node that speaks
// only the plain wire: names, contact lists, chat, welcome texts, file names and searches.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/lane.h"
#include "sharing/filehash.h"
#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

namespace fs = std::filesystem;

using Strings = std::vector<std::string>;

// What a text becomes on its way through the plain wire: the code page's characters, "?" for
// the others.
std::string throughPlain(const std::string& text) {
    const core::CodePage cp;
    return cp.toUtf8(cp.fromUtf8(text).bytes);
}

bool heard(const Host& h, const std::string& line) {
    return h.transcript().find("\r\n" + line + "\r\n") != std::string::npos ||
           h.transcript().ends_with("\r\n" + line);
}

// The tree's entries as "text" for a peer and "parent/text" for its contacts.
Strings treeTexts(Host& h) {
    Strings out;
    const auto& tree = h.form().tvwConnects;
    for (const auto& e : tree.entries()) {
        const core::TreeEntry* parent = tree.find(e.parentKey);
        out.push_back(parent ? parent->text + "/" + e.text : e.text);
    }
    return out;
}

// Ann, the text's author, in the middle: Lea on the lane, Pat on the plain wire.
TEST(Utf8Text, PassesWholeOnTheLaneAndThroughTheCodePageToAndFromAPlainNode) {
    const std::string a254(254, 'a');
    struct Case {
        const char* what;
        std::string text;
        std::string laneName;   // Ann's name as Lea keeps it
        std::string plainName;  // as Pat keeps it
    };
    const Case cases[] = {
        {"Latin-1", "Zo\u00eb \u00c6r\u00f8 caf\u00e9", "", ""},
        {"Greek", "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5",
         "", ""},
        {"CJK", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8", "", ""},
        {"emoji", "chat \U0001F642\U0001F44D", "", ""},
        // 256 bytes, its last character of two across the lane's bound of 255: cut before it.
        // The plain wire has one byte for it, and 255 of them fit.
        {"at the bound", a254 + "\u03bb", a254, a254 + "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string laneName = c.laneName.empty() ? c.text : c.laneName;
        const std::string plainName = c.plainName.empty() ? throughPlain(c.text) : c.plainName;
        World w;
        Host& ann = w.addHost("10.0.0.1", c.text);
        ann.st().welcomeMessage = c.text;
        Host& lea = w.addHost("10.0.0.2", "\u039b\u03ad\u03b1");  // Λέα
        Host& pat = w.addHost("10.0.0.3", "Pat", {}, false);
        w.connect(lea, ann);
        w.connect(pat, ann);
        w.run();

        // The introduction, and the welcome text.
        EXPECT_EQ(lea.form().tvwConnects.entries().at(0).text, laneName);
        EXPECT_EQ(lea.st().lstNodes.at(0), laneName);
        EXPECT_TRUE(heard(lea, c.text));
        EXPECT_EQ(pat.st().lstNodes.at(0), plainName);
        EXPECT_TRUE(heard(pat, throughPlain(c.text)));
        // Lea's name passes to Pat in Ann's contact list, in the code page; Pat's to Lea whole.
        EXPECT_EQ(treeTexts(pat), (Strings{plainName, plainName + "/???"}));
        EXPECT_EQ(treeTexts(lea), (Strings{laneName, laneName + "/Pat"}));

        // Chat from Ann, and from Pat.
        ann.form().txtSend = c.text;
        ann.node->cmdSend_Click();
        pat.form().txtSend = c.text;
        pat.node->cmdSend_Click();
        w.run();
        EXPECT_TRUE(heard(lea, laneName + ": " + c.text));
        EXPECT_TRUE(heard(pat, plainName + ": " + throughPlain(c.text)));
        EXPECT_TRUE(heard(ann, "Pat: " + throughPlain(c.text)));
        EXPECT_TRUE(ann.boxes().empty() && lea.boxes().empty() && pat.boxes().empty());
    }
}

// A frame's text that is no UTF-8 is made so, a replacement character for each bad byte: the
// node never shows it or names a file with it. A file's bytes are never touched.
TEST(Utf8Text, WhatIsNoUtf8FromALanePeerIsReplacedAndAFilesBytesAreNot) {
    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann");
    RawPeer pat{w, "10.0.0.9", "Pat"};
    pat.connectTo(ann);
    pat.send("welcome,qblane1");
    w.run();
    pat.send("welcome,qblane1");
    pat.send(core::laneFrame("print,caf\xe9 \xe2\x82 ok"));
    w.run();
    EXPECT_TRUE(heard(ann, "Pat: caf\ufffd \ufffd\ufffd ok"));

    // An upload named with a bad byte is asked for, and saved, under the mended name.
    ann.form().ChkUpload = 1;
    const std::string bytes = everyByte(3000);
    sharing::FileHash hash;
    hash.update(bytes);
    pat.take();
    pat.send(core::laneFrame("uploadingFile,x\xff.bin"));
    w.run();
    EXPECT_EQ(pat.take(), Strings{core::laneFrame("requestFile,x\ufffd.bin")});
    pat.send(core::laneFrame("makeFile,2," + std::to_string(bytes.size()) + ",x\xff.bin"));
    w.run();
    pat.send(core::laneFrame("moreFile,2," + bytes));
    pat.send(core::laneFrame("fileDone,2," + hash.hex()));
    w.run();
    EXPECT_EQ(entries(ann.down), Strings{"x\ufffd.bin"});
    EXPECT_EQ(readFile(ann.down / "x\ufffd.bin"), bytes);
}

// Ann's three files, as names a plain peer can and cannot be offered.
const std::string cafe = "caf\u00e9.txt";
const std::string greek = "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1.txt";  // Καλημέρα
const std::string both = "CAF\u00c9 \u039a\u03b1\u03bb\u03b7.txt";                 // CAFÉ Καλη

// The names of the results that came home, in order.
Strings resultNames(Host& h) {
    Strings out;
    for (const auto& row : h.node->frmConnect().lstSearch.items())
        out.push_back(row.substr(0, row.find('\t')));
    return out;
}

// Zoe searches through Yan for what Xia shares; each of them on the lane or plain only.
TEST(Utf8Text, SearchesAndTheirAnswersCrossBetweenTheLanes) {
    struct Case {
        bool zoeLane, yanLane, xiaLane;
        std::string search;
        Strings found;
    };
    const Case cases[] = {
        {true, true, true, "\u03ba\u03b1\u03bb\u03b7", {both, greek}},  // καλη finds Καλη
        {true, true, true, "caf\u00e9", {both, cafe}},                  // and é É
        // Through a plain node the search is in the code page, and so are the answers.
        {true, false, true, "CAF\u00c9", {cafe}},
        {true, false, true, "\u03ba\u03b1\u03bb\u03b7", {}},
        {true, true, false, "caf\u00e9", {cafe}},
        // Started on the plain wire, the search reaches the lane and its answers come back.
        {false, true, true, "caf\u00e9", {cafe}},
        {false, false, false, "CAF\u00c9", {cafe}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zoeLane) + std::to_string(c.yanLane) +
                     std::to_string(c.xiaLane) + " " + c.search);
        World w;
        Host& zoe = w.addHost("10.0.0.1", "Zo\u00eb \u0396", {}, c.zoeLane);  // Zoë Ζ
        Host& yan = w.addHost("10.0.0.2", "\u042f\u043d", {}, c.yanLane);     // Ян
        Host& xia = w.addHost("10.0.0.3", "\u590f", {}, c.xiaLane);           // 夏
        for (const auto& n : {cafe, greek, both}) xia.put("share", n, n);
        w.connect(zoe, yan);
        w.connect(yan, xia);
        zoe.node->frmConnect().txtSearch = c.search;
        zoe.node->cmdSearch_Click();
        w.run();
        EXPECT_EQ(resultNames(zoe), c.found);
    }
}

// Ann's search reaches Xia twice, on the lane and through a plain node: one search, one answer.
TEST(Utf8Text, ASearchThatComesOnBothLanesIsOneSearch) {
    World w;
    Host& ann = w.addHost("10.0.0.1", "\u0386\u03bd\u03bd\u03b1");  // Άννα
    Host& pat = w.addHost("10.0.0.2", "Pat", {}, false);
    Host& xia = w.addHost("10.0.0.3", "\u590f");
    xia.put("share", cafe, "bytes");
    w.connect(ann, xia);
    w.connect(ann, pat);
    w.connect(pat, xia);
    const std::size_t mark = w.log.size();
    ann.node->frmConnect().txtSearch = "caf\u00e9";
    ann.node->cmdSearch_Click();
    w.run();
    EXPECT_EQ(resultNames(ann), Strings{cafe});
    std::size_t answers = 0;
    for (const Host* to : {&ann, &pat})
        for (const auto& m : w.sentSince(mark, xia, *to)) answers += m.starts_with("fileFound,");
    EXPECT_EQ(answers, 1u);
}

// Between two lane nodes a file named in Greek is listed, downloaded and uploaded under its
// name; a plain node is offered neither it nor its upload.
TEST(Utf8Text, AFileNamedInGreekIsListedDownloadedAndUploadedOnTheLane) {
    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann");
    Host& bob = w.addHost("10.0.0.2", "Bob");
    Host& pat = w.addHost("10.0.0.3", "Pat", {}, false);
    const std::string bytes = everyByte(200'000);
    bob.put("share", greek, bytes);
    bob.form().ChkUpload = 1;
    pat.form().ChkUpload = 1;
    w.connect(ann, bob);
    w.connect(ann, pat);
    w.connect(pat, bob);

    ann.select("Bob");
    ann.node->Command1_Click();
    pat.select("Bob");
    pat.node->Command1_Click();
    w.run();
    ASSERT_EQ(ann.form().lstFiles.items(), Strings{greek});
    EXPECT_TRUE(pat.form().lstFiles.items().empty());
    ann.form().lstFiles.select(0);
    ann.node->cmdRequestFile_Click();
    w.run();
    EXPECT_EQ(readFile(ann.down / greek), bytes);

    const std::string omega = "\u03a9\u03bc\u03ad\u03b3\u03b1.bin";  // Ωμέγα
    ann.put("share", omega, "uploaded");
    ann.form().File3.select(ann.form().File3.items() == Strings{omega} ? 0 : 1);
    ASSERT_EQ(ann.form().File3.selectedText(), omega);
    ann.select("Bob");
    ann.node->cmdUpload_Click();
    w.run();
    EXPECT_EQ(readFile(bob.down / omega), "uploaded");
    ann.select("Pat");
    ann.node->cmdUpload_Click();
    w.run();
    EXPECT_EQ(ann.boxes(), Strings{"Quinbarrow cannot upload " + omega +
                                   " to Pat: that node speaks only the plain wire, whose "
                                   "windows-1252 code page cannot hold the name."});
    EXPECT_TRUE(entries(pat.down).empty());
}

}  // namespace
}  // namespace qb::sharingtest
