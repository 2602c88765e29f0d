// Where the folders start: on a first start a new, empty share folder and the desktop's
// download folder, made for it, with a transcript line that says so; later starts take the
// folders the preferences name.

#include "platform/qt/startfolders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <string>

#include "core/node.h"
#include "offlineservices.h"
#include "platform/qt/qtfilesystem.h"
#include "sim/platform/simview.h"

namespace qb::platform::qt {
namespace {

// Sets an environment variable for the test's time and puts back what was there.
class ScopedEnv {
public:
    // `name` is kept as a bare pointer and used again in the destructor, so it has to outlive the
    // object; the tests pass string literals.
    ScopedEnv(const char* name, const QString& value) : name_(name) {
        // The old value is read before it is overwritten. `old_` stays empty only for a variable
        // that was not set, so one that was set to an empty string is put back as empty and not
        // removed.
        if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnv() {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

// Makes the missing parent folders first, so a test can name a path several levels deep in a
// folder that does not exist yet. The return type has to be void because ASSERT_TRUE leaves the
// function with a plain return.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct UserDirsCase {
    const char* file;   // user-dirs.dirs, or nullptr for none
    const char* share;  // the share folder below home
};

// Each row pairs the text of a user-dirs.dirs file with the share folder expected below home. A
// row without a usable public folder expects Quinbarrow/Shared, while Public expects
// Public/Quinbarrow. The row with two entries shows that the one behind # does not count.
TEST(StartFolders, TheShareFolderIsBelowThePublicShareFolderWhenTheDesktopNamesOne) {
    const std::vector<UserDirsCase> cases = {
        {nullptr, "Quinbarrow/Shared"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "Quinbarrow/Shared"},
        {"XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n", "Public/Quinbarrow"},
        {"# XDG_PUBLICSHARE_DIR=\"$HOME/Old\"\nXDG_PUBLICSHARE_DIR=\"$HOME/Öffentlich\"\n",
         "Öffentlich/Quinbarrow"},
        // A desktop switches a folder off by naming the home folder itself.
        {"XDG_PUBLICSHARE_DIR=\"$HOME/\"\n", "Quinbarrow/Shared"},
        {"XDG_PUBLICSHARE_DIR=\"$HOME\"\n", "Quinbarrow/Shared"},
        {"XDG_PUBLICSHARE_DIR=relative/path\n", "Quinbarrow/Shared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // A new folder for each row, so no user-dirs.dirs of an earlier row is left for the row
        // that has none.
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString home = tmp.filePath(QStringLiteral("home"));
        const QString config = tmp.filePath(QStringLiteral("home/.config"));
        if (c.file) writeFile(config + QStringLiteral("/user-dirs.dirs"), c.file);
        // The expected path is decoded as UTF-8, as Öffentlich is not plain ASCII.
        EXPECT_EQ(firstShareFolder(config, home), QDir(home).filePath(QString::fromUtf8(c.share)));
    }
    // An absolute path without $HOME is taken as it is written: <tmp>/elsewhere/pub gives
    // <tmp>/elsewhere/pub/Quinbarrow.
    QTemporaryDir tmp;
    const QString elsewhere = tmp.filePath(QStringLiteral("elsewhere/pub"));
    writeFile(tmp.filePath(QStringLiteral("cfg/user-dirs.dirs")),
              "XDG_PUBLICSHARE_DIR=\"" + elsewhere.toUtf8() + "\"\n");
    EXPECT_EQ(firstShareFolder(tmp.filePath(QStringLiteral("cfg")), tmp.path()),
              elsewhere + QStringLiteral("/Quinbarrow"));
}

// A node with real files and no network, started on the user's folders as the program is.
struct StartedNode {
    explicit StartedNode(const QString& appFolder) {
        // The folders are chosen before the node exists, since its options carry them along with
        // the first-start flag. HOME and XDG_CONFIG_HOME must therefore be set before a
        // StartedNode is made.
        const auto folders = chooseStartFolders(appFolder, QDir::currentPath());
        node = std::make_unique<core::Node>(
            Services{services.network, services.timers, services.clock, view, files,
                     services.recorder},
            core::Node::Options{appFolder.toStdString(), folders.share.toStdString(),
                                folders.download.toStdString(), folders.firstStart});
        node->Form_Load();
    }
    // Gives the first transcript line without its line breaks. The text opens with a two-character
    // break, so both the search and the cut begin at 2: in "\r\nabc\r\ndef" the next break is at
    // 5, and 5 - 2 = 3 characters give "abc". With no further break the rest of the text is
    // returned.
    std::string firstLine() const {
        const std::string& t = node->frmMain().txtOutput.text();
        const auto end = t.find("\r\n", 2);
        return t.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    }

    qttest::OfflineServices services;
    QtFileSystem files;
    sim::SimView view;
    // Declared last, so the node is destroyed before the services, files and view it was given.
    std::unique_ptr<core::Node> node;
};

TEST(StartFolders, AFirstStartSharesANewEmptyFolderAndALaterStartKeepsThePreferences) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString home = tmp.filePath(QStringLiteral("home"));
    const QString app = tmp.filePath(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(app));
    ScopedEnv h("HOME", home);
    // Set as well as HOME, so that a value inherited from the session running the test cannot lead
    // to the real user's settings. Both variables are put back before `tmp` removes the folders.
    ScopedEnv c("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    const QString share = home + QStringLiteral("/Quinbarrow/Shared");
    const QString download = home + QStringLiteral("/Downloads");
    {
        // The inner block ends this node before the second one starts, so the second can learn the
        // user's choice only from what was saved in the app folder.
        StartedNode first(app);
        const auto& f = first.node->frmMain();
        EXPECT_EQ(f.Dir2.get(), share.toStdString());
        EXPECT_EQ(f.Dir1.get(), download.toStdString());
        EXPECT_TRUE(QDir(share).isEmpty());
        EXPECT_EQ(f.optShare.get(), 0) << "sharing stays on, on the empty folder";
        EXPECT_EQ(first.firstLine(),
                  "Sharing the folder " + share.toStdString() +
                      ", empty for now. Choose another folder, or No file sharing, on the "
                      "Share/Upload page. Downloads go to the folder " +
                      download.toStdString() + " (the Download page chooses another).");
        // Checked ahead of cmdSave_Click, so the start itself must have written the file.
        EXPECT_TRUE(QFile::exists(app + QStringLiteral("/preferences.cfg")));
        // The user picks other folders and saves them.
        ASSERT_TRUE(first.node->setShareFolder(tmp.path().toStdString()));
        // Both folders picked here exist already and differ from those of the first start, so the
        // second start cannot pass by choosing its defaults again.
        ASSERT_TRUE(first.node->setDownloadFolder(app.toStdString()));
        first.node->cmdSave_Click();
    }
    {
        StartedNode second(app);
        const auto& f = second.node->frmMain();
        EXPECT_EQ(f.Dir2.get(), tmp.path().toStdString());
        EXPECT_EQ(f.Dir1.get(), app.toStdString());
        // The line about the new share folder belongs to the first start alone.
        EXPECT_EQ(f.txtOutput.text().find("Sharing the folder"), std::string::npos);
    }
}

TEST(StartFolders, AFirstStartReceivesIntoTheDesktopsDownloadFolder) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString home = tmp.filePath(QStringLiteral("home"));
    const QString app = tmp.filePath(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkpath(app));
    // This also makes the home folder, as a parent of the file.
    writeFile(home + QStringLiteral("/.config/user-dirs.dirs"),
              "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n");
    ScopedEnv h("HOME", home);
    ScopedEnv c("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    // Something in the public folder already: the new share folder below it is still empty.
    writeFile(home + QStringLiteral("/Public/notes.txt"), "mine");
    StartedNode first(app);
    const auto& f = first.node->frmMain();
    EXPECT_EQ(f.Dir1.get(), (home + QStringLiteral("/Fetched")).toStdString());
    // Nothing in the test makes Fetched, so the start has to.
    EXPECT_TRUE(QDir(home + QStringLiteral("/Fetched")).exists());
    EXPECT_EQ(f.Dir2.get(), (home + QStringLiteral("/Public/Quinbarrow")).toStdString());
    // notes.txt lies in Public, one level above the share folder, and must not show up in the
    // shared list.
    EXPECT_EQ(f.File2.count(), 0);
}

TEST(StartFolders, AFirstStartWithoutAShareFolderSharesNothing) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString home = tmp.filePath(QStringLiteral("home"));
    const QString app = tmp.filePath(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkpath(app));
    // A plain file where the folder would go: no folder can be made below it.
    writeFile(home + QStringLiteral("/Quinbarrow"), "in the way");
    ScopedEnv h("HOME", home);
    ScopedEnv c("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    StartedNode first(app);
    const auto& f = first.node->frmMain();
    EXPECT_EQ(f.optShare.get(), 1) << "No file sharing";
    // The working directory was handed to chooseStartFolders too, and it must not end up as the
    // share folder when the intended one cannot be made.
    EXPECT_NE(f.Dir2.get(), QDir::currentPath().toStdString());
    // The line names the folder that failed, and the download folder is read from the form because
    // this test does not fix where it lies.
    EXPECT_EQ(first.firstLine(), "File sharing is off: the folder " +
                                     (home + QStringLiteral("/Quinbarrow/Shared")).toStdString() +
                                     " could not be made. Choose a folder to share on the "
                                     "Share/Upload page. Downloads go to the folder " +
                                     f.Dir1.get() + " (the Download page chooses another).");
}

}  // namespace
}  // namespace qb::platform::qt
