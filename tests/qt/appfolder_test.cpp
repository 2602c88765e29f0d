// Where the program keeps its files: its own folder, or the per-user one when its own cannot
// be written.

#include "platform/qt/appfolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace qb::platform::qt {
namespace {

TEST(AppFolder, TheProgramsFolderWhenItCanBeWrittenElseThePerUserOne) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString program = tmp.filePath(QStringLiteral("bin"));
    const QString user = tmp.filePath(QStringLiteral("user/Quinbarrow"));
    ASSERT_TRUE(QDir().mkpath(program));
    EXPECT_EQ(chooseAppFolder(program, user), program);
    EXPECT_FALSE(QDir(user).exists()) << "nothing is made where it is not needed";
    EXPECT_EQ(QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList())
        << "the probe leaves nothing behind";

    // A folder below a plain file can never be written, whoever runs the program.
    QFile blocker(tmp.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = tmp.filePath(QStringLiteral("blocker/bin"));
    EXPECT_FALSE(canWriteIn(unwritable));
    EXPECT_EQ(chooseAppFolder(unwritable, user), user);
    EXPECT_TRUE(canWriteIn(user));

    // With nowhere to write, the program's folder stays: the node runs without saving.
    EXPECT_EQ(chooseAppFolder(unwritable, tmp.filePath(QStringLiteral("blocker/user"))),
              unwritable);
    EXPECT_EQ(chooseAppFolder(unwritable, QString()), unwritable);
}

}  // namespace
}  // namespace qb::platform::qt
