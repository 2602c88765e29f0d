// Sharing clicked through the windows: whole nodes with their main windows in one process, on
// real loopback connections, each listening on an address of its own (Ann 127.0.0.22, Bob
// 127.0.0.23, Cy 127.0.0.24) and with folders of its own.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "eventloop.h"
#include "sharing/transfers.h"
#include "ui/connectwindow.h"
#include "windowhost.h"

namespace qb::qttest {
namespace {

namespace fs = std::filesystem;

class SharingWindows : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("qb-sharingwindows-" + std::to_string(rd()));
        port = freePortOn(
            {QHostAddress("127.0.0.22"), QHostAddress("127.0.0.23"), QHostAddress("127.0.0.24")});
        ASSERT_NE(port, 0);
        ann = std::make_unique<WindowHost>("127.0.0.22", "Ann", root, port);
        bob = std::make_unique<WindowHost>("127.0.0.23", "Bob", root, port);
        connectThroughWindow(*ann, *bob);
        ASSERT_TRUE(spinUntil([&] { return ann->connectedTo(*bob) && bob->connectedTo(*ann); }));
        // The welcomes and contact lists that follow the introductions go by first: a message
        // that only a quiet time can end must not meet ours in one read on a busy machine.
        spinFor(500);
    }
    void TearDown() override { endHosts({&ann, &bob, &cy}, root); }
    fs::path root;
    int port = 0;
    std::unique_ptr<WindowHost> ann, bob, cy;
};

TEST_F(SharingWindows, ShowHostsFilesListsThePeersFolderAndRequestSelectedFileFetchesIt) {
    // Every byte value, over several chunks, under a name that is not plain ASCII.
    std::string content;
    for (int i = 0; i < 10'000; ++i) content += static_cast<char>((i * 7) & 0xFF);
    const std::string name = "r\xc3\xa9sum\xc3\xa9.bin";
    write(bob->dir / "share" / name, content);
    write(bob->dir / "share" / "a.txt", "a");
    bob->showPage("Share/Upload");
    bob->chooseFolder("Dir2", bob->dir / "share");  // the same folder, read again
    EXPECT_EQ(rows(bob->find<QListWidget>("File3")),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("résumé.bin")}));

    // A path that is no folder is not taken; a folder is, and its file list follows it.
    ann->showPage("Download");
    ann->chooseFolder("Dir1", ann->dir / "missing");
    EXPECT_EQ(ann->node->frmMain().Dir1.get(), (ann->dir / "share").string());
    ann->chooseFolder("Dir1", ann->dir / "down");
    EXPECT_EQ(ann->node->frmMain().Dir1.get(), (ann->dir / "down").string());
    auto* file1 = ann->find<QListWidget>("File1");
    EXPECT_EQ(file1->count(), 0);

    ann->selectConnection("Bob");
    ann->showPage("Download");
    ann->click("Command1");
    auto* lstFiles = ann->find<QListWidget>("lstFiles");
    ASSERT_TRUE(spinUntil([&] { return lstFiles->count() == 2; }));
    EXPECT_EQ(rows(lstFiles), (QStringList{QStringLiteral("a.txt"), QStringLiteral("résumé.bin")}));
    EXPECT_EQ(lstFiles->currentRow(), 0);

    spinFor(200);  // the user reads the list
    clickRow(lstFiles, 1);
    ann->click("cmdRequestFile");
    ASSERT_TRUE(spinUntil([&] {
        return ann->node->transfers().openFileCount() == 0 && fs::exists(ann->dir / "down" / name);
    }));
    EXPECT_EQ(readAll(ann->dir / "down" / name), content);
    EXPECT_TRUE(ann->transcriptHas("File successfully downloaded from Bob."));
    EXPECT_EQ(rows(file1), QStringList{QStringLiteral("résumé.bin")});
}

TEST_F(SharingWindows, UploadSelectedIsRefusedUntilThePeerPermitsItThenSendsTheFile) {
    std::string content(5'000, '\0');
    std::mt19937 gen(7);
    for (auto& c : content) c = static_cast<char>(gen() & 0xFF);
    write(ann->dir / "share" / "up.bin", content);
    ann->showPage("Share/Upload");
    ann->chooseFolder("Dir2", ann->dir / "share");
    bob->showPage("Download");
    bob->chooseFolder("Dir1", bob->dir / "down");

    const auto upload = [&] {
        ann->selectConnection("Bob");
        ann->showPage("Share/Upload");
        clickRow(ann->find<QListWidget>("File3"), 0);
        ann->click("cmdUpload");
    };
    upload();
    ASSERT_TRUE(spinUntil([&] { return ann->transcriptHas("Bob: Uploading not permited."); }));

    bob->showPage("Share/Upload");
    bob->click("ChkUpload");
    EXPECT_EQ(bob->node->frmMain().ChkUpload.get(), 1);
    upload();
    ASSERT_TRUE(spinUntil([&] {
        return bob->node->transfers().openFileCount() == 0 &&
               bob->transcriptHas("File successfully downloaded from Ann.");
    }));
    EXPECT_EQ(readAll(bob->dir / "down" / "up.bin"), content);
    EXPECT_EQ(rows(bob->find<QListWidget>("File1")), QStringList{QStringLiteral("up.bin")});
}

TEST_F(SharingWindows, SearchTypedWithEnterListsTheMatchesAndConnectToFileSourceConnects) {
    // Cy is connected to Bob only: Ann finds Cy's file by way of Bob, then connects to Cy.
    cy = std::make_unique<WindowHost>("127.0.0.24", "Cy", root, port);
    write(cy->dir / "share" / "Report.doc", "r");
    cy->showPage("Share/Upload");
    cy->chooseFolder("Dir2", cy->dir / "share");
    write(bob->dir / "share" / "prepare.txt", "p");
    bob->showPage("Share/Upload");
    bob->chooseFolder("Dir2", bob->dir / "share");
    connectThroughWindow(*cy, *bob);
    ASSERT_TRUE(spinUntil([&] { return cy->connectedTo(*bob) && bob->connectedTo(*cy); }));
    spinFor(500);

    ann->find<QAction>("search")->trigger();
    ui::ConnectWindow& frmConnect = ann->window->connectWindow();
    ASSERT_TRUE(frmConnect.isVisible());
    auto* txtSearch = ann->find<QLineEdit>("txtSearch", true);
    auto* progress = ann->find<QLabel>("lblSearchProgress", true);
    EXPECT_EQ(progress->text(), QString());

    // Too short: the box, and nothing goes out.
    typeAndEnter(txtSearch, QStringLiteral("re"));
    ASSERT_EQ(ann->view.boxes.size(), 1u);
    EXPECT_EQ(ann->view.boxes[0],
              "You must search for a string longer than 2 charactors.  Otherwise you could get "
              "back too many results.");
    ann->view.boxes.clear();

    typeAndEnter(txtSearch, QStringLiteral("rep"));
    auto* lstSearch = ann->find<QListWidget>("lstSearch", true);
    ASSERT_TRUE(spinUntil([&] { return lstSearch->count() == 2; }));
    EXPECT_TRUE(frmConnect.isVisible());  // the window stays open for more results
    spinFor(300);
    // One answer from each node: the copies that come back to Ann stop there.
    const QStringList found = rows(lstSearch);
    ASSERT_EQ(found.size(), 2);
    const QString atBob = QStringLiteral("prepare.txt\tBob\t127.0.0.23");
    const QString atCy = QStringLiteral("Report.doc\tCy\t127.0.0.24");
    ASSERT_TRUE(found.contains(atBob) && found.contains(atCy)) << found.join(u'|').toStdString();
    // Beside the results, what the search did; each row tells the search it answers.
    EXPECT_EQ(progress->text(), QStringLiteral("\"rep\": sent to 1 connection, 2 results so far"));
    // and, the nodes being on the lane, the file's size.
    for (int i = 0; i < lstSearch->count(); ++i)
        EXPECT_TRUE(lstSearch->item(i)->toolTip().startsWith(
            QStringLiteral("Found by the search for \"rep\", ")))
            << lstSearch->item(i)->toolTip().toStdString();
    // The newest row is selected, with its address; a click picks another one.
    auto& ips = ann->node->frmConnect().lstSearchIP;
    EXPECT_EQ(lstSearch->currentRow(), 1);
    EXPECT_EQ(ips.selected(), 1);
    const int bobRow = static_cast<int>(found.indexOf(atBob));
    const int cyRow = static_cast<int>(found.indexOf(atCy));
    clickRow(lstSearch, bobRow);
    EXPECT_EQ(ips.selectedText(), "127.0.0.23");
    clickRow(lstSearch, cyRow);
    EXPECT_EQ(ips.selectedText(), "127.0.0.24");

    ann->click("Command1", true);
    EXPECT_FALSE(frmConnect.isVisible());
    EXPECT_EQ(ann->find<QLineEdit>("txtConnection", true)->text(), QStringLiteral("127.0.0.24"));
    ASSERT_TRUE(spinUntil([&] { return ann->connectedTo(*cy) && cy->connectedTo(*ann); }));
    EXPECT_TRUE(cy->transcriptHas("Ann is Connected"));
}

}  // namespace
}  // namespace qb::qttest
