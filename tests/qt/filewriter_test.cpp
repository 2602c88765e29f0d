// A received file written through the Qt platform takes its name only once its bytes are on
// disk, also when the wait for the disk passes in the event loop.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "eventloop.h"
#include "platform/qt/qtfilesystem.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(QtFileWriter, ACommitThatWaitsForTheDiskNamesTheFileOnlyWhenItIsDone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    platform::qt::QtFileSystem files;
    // Small and large: a large file has flushed part of itself on the way already.
    for (const std::size_t size : {std::size_t{100'000}, std::size_t{9 * 1024 * 1024 + 7}}) {
        SCOPED_TRACE(size);
        const fs::path path = fs::path(dir.path().toStdString()) / ("f" + std::to_string(size));
        const std::string bytes(size, static_cast<char>('a' + size % 26));
        auto writer = files.createForWriting(path.string());
        ASSERT_TRUE(writer);
        for (std::size_t at = 0; at < size; at += 65536)
            ASSERT_TRUE(writer->write(std::string_view(bytes).substr(at, 65536)));
        std::optional<bool> saved;
        bool namedWhenTold = false;
        writer->commitThen([&](bool ok) {
            saved = ok;
            namedWhenTold = fs::exists(path);
        });
        // Told later: not named before.
        if (!saved) {
            EXPECT_FALSE(fs::exists(path));
        }
        ASSERT_TRUE(qttest::spinUntil([&] { return saved.has_value(); }));
        EXPECT_TRUE(*saved);
        EXPECT_TRUE(namedWhenTold);
        writer.reset();
        EXPECT_EQ(readAll(path), bytes);
    }
}

TEST(QtFileWriter, AWriterDroppedWhileItsCommitWaitsIsNeverToldAndLeavesNoFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    platform::qt::QtFileSystem files;
    const fs::path path = fs::path(dir.path().toStdString()) / "dropped";
    auto writer = files.createForWriting(path.string());
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write(std::string(200'000, 'x')));
    int told = 0;
    writer->commitThen([&](bool) { ++told; });
    if (told == 1) GTEST_SKIP() << "this system flushes at once";
    writer.reset();
    qttest::spinUntil([] { return false; }, 300);
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(fs::exists(path));
    for (const auto& e : fs::directory_iterator(dir.path().toStdString()))
        ADD_FAILURE() << "left behind: " << e.path();
}

}  // namespace
}  // namespace qb
