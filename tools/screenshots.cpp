// Draws every window and page of the program to PNG files, on a node with sample content and
// no network, so that the layout can be looked at without running a network of nodes.
// Usage: qb_screenshots OUTPUT_FOLDER [FONT_POINTS]
// With FONT_POINTS the desktop's font is taken to be that large, to see how the windows take a
// larger or smaller font.

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QMessageBox>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <string>

#include "discovery/nearbyform.h"
#include "node/node.h"
#include "platform/openssl/opensslkeystore.h"
#include "sharing/transferrecords.h"
#include "tests/qt/offlineservices.h"
#include "ui/aboutwindow.h"
#include "ui/connectwindow.h"
#include "ui/mainwindow.h"
#include "ui/portdialog.h"
#include "ui/qtview.h"
#include "ui/transcriptview.h"
#include "ui/transferswindow.h"
#include "ui/welcomewindow.h"

namespace {

void fillSample(qb::node::Node& node) {
    auto& f = node.frmMain();
    f.tvwConnects.add("", "Ann10.0.0.2", "Ann", "fileClosed", "fileOpen");
    f.tvwConnects.add("Ann10.0.0.2", "Bob10.0.0.310.0.0.2", "Bob", "fileOpen", "fileOpen");
    f.tvwConnects.add("Ann10.0.0.2", "Cy10.0.0.410.0.0.2", "Cy", "fileClosed", "fileClosed");
    f.tvwConnects.add("", "Dee10.0.0.5", "Dee", "fileClosed", "fileOpen");
    f.tvwConnects.add("", "Maximilian on the club's laptop in the back room10.0.0.6",
                      "Maximilian on the club's laptop in the back room", "fileClosed", "fileOpen");
    f.tvwConnects.expand("Ann10.0.0.2");
    f.tvwConnects.select("Ann10.0.0.2");
    f.txtOutput.appendLine("Connection 1 Failed.", true);
    f.txtOutput.appendLine("Ann is Connected");
    f.txtOutput.appendLine("Welcome to Ann's node!");
    f.txtOutput.appendLine("Me: hello, world");
    f.txtOutput.appendLine("Ann: hi there");
    f.txtSend = "typing a line";
    f.cmdSendEnabled = true;
    f.cmdDropEnabled = true;
    f.txtNameEnabled = false;
    f.Dir1 = "/home/user/Downloads/Quinbarrow/from the long weekend at the lake/everyone";
    for (const char* n : {"notes.txt", "picture.png", "song.wav"}) f.File1.add(n);
    for (const char* n : {"report.doc", "Holiday photos 2024 - the long weekend at the lake.jpg",
                          "setup.exe", "readme.txt"})
        f.lstFiles.add(n);
    f.lstFiles.select(0);
    // What the lane told of each file: size and time, the last one from a plain listing.
    for (const char* facts : {"48128\t1767225600", "3407872\t1719835200", "1288490\t", ""})
        f.lstFilesFacts.add(facts);
    for (int i = 0; i < f.lstFilesFacts.count(); ++i)
        f.lstFilesFacts.set(i, f.lstFilesFacts.item(i));
    f.lblFilesFrom = "Files shared by Ann; double-click one to download it.";
    f.Dir2 = "/home/user/Documents/Shared with the club/photos and notes for everyone/2024";
    for (const char* n : {"album.zip", "movie.avi", "paper.pdf"}) f.File3.add(n);
    f.ChkTransfers = 1;
    f.ChkTime = 1;
    for (const char* n : {"Ann connected", "3:45:12 PM", "File sent."}) f.lstLogging.add(n);
    f.StatusBar1[1] = "Connections open: 2";
    f.statusMessage = "Preferences saved to /home/user/.local/share/Quinbarrow/preferences.cfg.";

    auto& c = node.frmConnect();
    c.txtConnection = "10.0.0.7";
    c.lstConnections.add("Ann\t10.0.0.2");
    c.lstConnections.add("Bob\t10.0.0.3");
    c.txtSearch = "song";
    c.lstSearch.add("song.wav\tAnn\t10.0.0.2");
    c.lstSearchIP.add("10.0.0.2");
    c.lstSearch.add(
        "Another song from the long weekend at the lake.wav\tSomebody\t192.168.100.200");
    c.lstSearchIP.add("192.168.100.200");
    c.lstSearch.add("song for the road.mp3\tCy\t10.0.0.4:2002");
    c.lstSearchIP.add("10.0.0.4:2002");
    for (int i = 0; i < 3; ++i) c.lstSearchFor.add("song");
    for (const char* size : {"4404019", "", "3145728"}) c.lstSearchFacts.add(size);
    c.searchedFor = "song";
    c.searchSentTo = 2;
    c.searchResults = 3;
    auto& nearby = node.frmNearby();
    nearby.lstNearby.add("Ann\t10.0.0.2:2001\tconnected");
    nearby.lstNearby.add("Dee's laptop\t10.0.0.5:2001\t");
    nearby.lstNearby.add("Somebody with a rather long name\t192.168.100.200:2002\t");
    nearby.txtDiscoveryInterfaces = "eth0";
    node.state().welcomeMessage = "Welcome to my node!\r\nFeel free to look around.";
}

// A clock the sample moves on by hand, so that the transfers have speeds and times left.
class SampleClock : public qb::platform::Clock {
public:
    std::int64_t nowMs() const override { return now; }
    // Date and time are fixed texts, so that two runs draw the same pictures.
    std::string shortDate() const override { return "12/21/26"; }
    std::string longTime() const override { return "3:45:12 PM"; }
    // Milliseconds, changed only by fillTransfers. It stays at 11,000 afterwards, so times do not
    // run on while the pictures are taken.
    std::int64_t now = 0;
};

// Transfers of every kind and state, three of them running: one without a size (a plain peer
// sends none), one with, and one that continues a download cut off before.
void fillTransfers(qb::sharing::TransferRecords& r, SampleClock& clock) {
    using D = qb::sharing::TransferRecord::Direction;
    using S = qb::sharing::TransferRecord::State;
    const int report = r.begin("report.doc", "Cy", D::Upload, false, 3, S::Running);
    r.progress(report, 845'000);
    const int song = r.begin("song.wav", "Dee", D::Download, false, 4, S::Running);
    r.progress(song, 1'200'000);
    clock.now = 2'000;
    r.finish(report);
    r.fail(song, "the peer left");
    const int clip = r.begin("QB_SoundFile.wav", "Ann", D::Download, true, 1, S::Running);
    r.progress(clip, 52'000);
    clock.now = 2'400;
    r.finish(clip, "/tmp/QB_SoundFile.wav");
    const int setup = r.begin("setup.exe", "Bob", D::Download, false, 2, S::Running);
    r.progress(setup, 3'400'000);
    clock.now = 4'000;
    r.cancel(setup);
    const int movie = r.begin("big_movie.bin", "Ann", D::Download, false, 1, S::Running);
    const int photos = r.begin("Holiday photos 2024 - the long weekend at the lake.zip", "Bob",
                               D::Download, false, 2, S::Running);
    r.setTotal(photos, 52'000'000);
    r.begin("paper.pdf", "Dee", D::Download, false, 4, S::Waiting);
    // A download cut off, asked for again and continued from the part kept: it goes on in
    // the row of the try that was cut off.
    const int cut = r.begin("backup.tar", "Cy", D::Download, false, 3, S::Running);
    r.setTotal(cut, 800'000'000);
    r.progress(cut, 312'000'000);
    r.fail(cut, "the peer left");
    int backup = r.begin("backup.tar", "Cy", D::Download, false, 3, S::Running);
    r.setTotal(backup, 800'000'000);
    backup = r.resume(backup, 312'000'000);
    clock.now = 11'000;
    r.progress(movie, 183'000'000);
    r.progress(photos, 21'400'000);
    r.progress(backup, 96'000'000);
}

// Draws the widget itself into an image rather than copying the screen, so a window covered by
// another still comes out whole. The widget must not be null. A file that cannot be written, for
// instance because the folder is missing, gives false and a FAILED line.
bool save(QWidget* w, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// A download asked for and cancelled while the user looks at the Download page, with more in
// the transcript than its view holds: its lines are written as a transfer writes them, as plain
// text, and peers' lines come meanwhile.
void cancelledDownload(qb::node::Node& node) {
    auto& f = node.frmMain();
    f.SSTab1 = 0;
    for (int i = 1; i <= 30; ++i)
        f.txtOutput.appendLine("Ann: line " + std::to_string(i) + " of a long talk");
    f.SSTab1 = 1;  // "Download"
    f.txtOutput.appendLine("Getting setup.exe from Bob.", false, false);
    f.txtOutput.appendLine("Bob: it is a big one, give it a minute");
    f.txtOutput.appendLine("Ann: anyone seen Cy?");
    for (const auto& r : node.transferRecords().records())
        if (r.state == qb::sharing::TransferRecord::State::Cancelled)
            f.txtOutput.appendLine(qb::sharing::TransferRecords::endLine(r), false, false);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    if (argc > 2) {
        QFont f = QApplication::font();
        f.setPointSizeF(QString::fromLocal8Bit(argv[2]).toDouble());
        QApplication::setFont(f);
    }
    QDir().mkpath(folder);

    qb::qttest::OfflineServices services;
    SampleClock clock;
    qb::ui::QtView view;
    // The node's data folder, where its key is made on the first run.
    QDir().mkpath(QStringLiteral("/tmp/quinbarrow-screenshots"));
    qb::platform::openssl::OpenSslKeyStore keys;
    qb::node::Node::Options options{"/tmp/quinbarrow-screenshots/", QDir::homePath().toStdString()};
    options.keyStore = &keys;
    qb::node::Node node(
        {services.network, services.timers, clock, view, services.files, services.recorder},
        std::move(options));
    qb::ui::MainWindow main(node);
    view.setBoxParent(&main);
    node.Form_Load();
    fillSample(node);
    fillTransfers(node.transferRecords(), clock);
    main.show();

    bool ok = true;
    QTimer::singleShot(300, [&] {
        auto* tabs = main.findChild<QTabWidget*>(QStringLiteral("SSTab1"));
        const char* pages[] = {"main_0_chat", "main_1_download", "main_2_share", "main_3_settings"};
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            ok &= save(&main, folder, QString::fromUtf8(pages[i]));
        }
        cancelledDownload(node);
        QApplication::processEvents();
        ok &= save(&main, folder, QStringLiteral("main_unread"));
        tabs->setCurrentIndex(0);
        QApplication::processEvents();
        ok &= save(&main, folder, QStringLiteral("main_transcript_cancelled"));
        // The user scrolls up to read, and two more lines come.
        auto* transcript = main.findChild<qb::ui::TranscriptView*>(QStringLiteral("txtOutput"));
        transcript->verticalScrollBar()->setValue(transcript->verticalScrollBar()->maximum() / 2);
        node.frmMain().txtOutput.appendLine("Bob: sorry, the line here is slow");
        node.frmMain().txtOutput.appendLine("Bob: try again later?");
        QApplication::processEvents();
        ok &= save(&main, folder, QStringLiteral("main_transcript_lines_below"));
        transcript->scrollToNewest();
        main.Toolbar1_ButtonClick("connect");
        main.Toolbar1_ButtonClick("welcome");
        main.Toolbar1_ButtonClick("transfers");
        main.mnuAbout_Click();
        main.portDialog().mnuPort_Click();
        view.messageBox("Your name can not include a comma.");
        view.question("Are you sure you want to drop Ann?", [](bool) {});
        view.saveQuestion("Save the changed preferences before quitting?",
                          [](qb::platform::SaveAnswer) {});
        QTimer::singleShot(300, [&] {
            ok &= save(&main.connectWindow(), folder, QStringLiteral("frmConnect"));
            ok &= save(&main.welcomeWindow(), folder, QStringLiteral("frmWelcome"));
            ok &= save(main.aboutWindow(), folder, QStringLiteral("frmAbout"));
            ok &= save(&main.portDialog(), folder, QStringLiteral("frmDefaultPort"));
            ok &= save(&main.transfersWindow(), folder, QStringLiteral("frmTransfers"));
            if (view.currentBox())
                ok &= save(view.currentBox(), folder, QStringLiteral("messageBox"));
            // The boxes come one at a time: the two before it go, then the exit question shows.
            for (int i = 0; i < 2; ++i) {
                if (view.currentBox()) view.currentBox()->done(QMessageBox::Ok);
                QApplication::processEvents();
            }
            QTimer::singleShot(300, [&] {
                if (view.currentBox())
                    ok &= save(view.currentBox(), folder, QStringLiteral("exitQuestion"));
                if (view.currentBox()) view.currentBox()->done(QMessageBox::Cancel);
                view.replaceQuestion(
                    "song.wav is already in the download folder. Replace it "
                    "with the one from the peer, keep both (the new one under "
                    "a free name), or cancel?",
                    [](qb::platform::ReplaceAnswer) {});
                QTimer::singleShot(300, [&] {
                    if (view.currentBox())
                        ok &= save(view.currentBox(), folder, QStringLiteral("replaceQuestion"));
                    app.exit(ok ? 0 : 1);
                });
            });
        });
    });
    return app.exec();
}
