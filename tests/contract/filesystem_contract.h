#pragma once
// What every implementation of platform::FileSystem must do, as one suite of tests. A test
// binary includes this once and instantiates it with its implementation:
//   INSTANTIATE_TEST_SUITE_P(Std, FileSystemContract, testing::Values(&makeStd));

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace qb::contract {

using FileSystemFactory = std::unique_ptr<platform::FileSystem> (*)();

// The parameter is a plain function pointer and not an object, so no implementation outlives the
// test that made it or carries state into the next one.
class FileSystemContract : public ::testing::TestWithParam<FileSystemFactory> {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers in the name keep test processes running at the same time out of each
        // other's folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("qb-files-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        // GetParam() yields the factory, and the second pair of parentheses calls it.
        fs_ = GetParam()();
    }
    void TearDown() override {
        // The implementation goes before its folder, so nothing it may still hold there outlives
        // the files. The error_code overload below keeps a failed removal from throwing out of the
        // teardown.
        fs_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Creates the file or replaces its whole content. The stream is a temporary, so it is flushed
    // and closed when the statement ends and the next line of a test can already read the bytes.
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string too, so an empty result alone does not prove that
    // the file exists; everything() tells the two apart.
    std::string get(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Every entry of the folder, hidden ones included.
    std::vector<std::string> everything() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to be compared with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Bytes with no period, so that a block lost, doubled or out of place changes them.
    static std::string unrepeatedBytes(std::size_t n) {
        // Seeded with the size, so one size gives the same bytes on each run and a failure can be
        // repeated.
        std::mt19937 gen(static_cast<unsigned>(n));
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(gen());
        return s;
    }
    // Each aligned run of 256 bytes holds all the byte values once, zero and line ends included,
    // and i / 256 shifts the next run by one: index 0 gives 0, index 256 gives 1. The sequence
    // starts over after 65536 bytes; where larger blocks could be swapped, unrepeatedBytes() is
    // the one to use.
    static std::string everyByte(std::size_t n) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
        return s;
    }

    std::filesystem::path dir_;
    std::unique_ptr<platform::FileSystem> fs_;
};

TEST_P(FileSystemContract, ListsPlainVisibleFilesSortedWithoutRegardToCase) {
    for (const char* n : {"b.doc", "A.txt", "c.zip", "a.TXT2", ".hidden"}) put(n, "x");
    std::filesystem::create_directory(dir_ / "sub");
    std::filesystem::create_directory(dir_ / "Aardvark");
    // Neither a folder nor a regular file: a listing that only leaves out folders would wrongly
    // include it.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(fs_->listFiles(dir_.string()),
              (std::vector<std::string>{"A.txt", "a.TXT2", "b.doc", "c.zip"}));
    // A folder that cannot be listed gives an empty list, whether the path is missing or names a
    // file.
    EXPECT_TRUE(fs_->listFiles(path("missing")).empty());
    EXPECT_TRUE(fs_->listFiles(path("b.doc")).empty());
}

TEST_P(FileSystemContract, OpeningForReadingFailsForAnythingButAFile) {
    std::filesystem::create_directory(dir_ / "sub");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(fs_->openForReading(path("missing")), nullptr);
    EXPECT_EQ(fs_->openForReading(path("sub")), nullptr);
    // A fifo would block the node on its open until a writer came.
    EXPECT_EQ(fs_->openForReading(path("fifo")), nullptr);
}

TEST_P(FileSystemContract, ReadsAFileInChunksToItsEnd) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> chunks;
    };
    // Larger than any block an implementation reads at once: a chunk cut short anywhere but
    // at the end would be taken for the last one by the receiver.
    constexpr std::size_t manyChunks = 700;
    std::vector<std::size_t> fullThenSeven(manyChunks, 4064);
    fullThenSeven.push_back(7);
    // An empty file is at its end before the first read, so it gives no chunk at all. A file of
    // exactly 4064 bytes gives one chunk and no empty one after it, so atEnd() must turn true as
    // soon as the last byte is handed out. 10000 bytes split into 4064 + 4064 + 1872.
    for (const Case& c : std::vector<Case>{{0, {}},
                                           {1, {1}},
                                           {4063, {4063}},
                                           {4064, {4064}},
                                           {4065, {4064, 1}},
                                           {10000, {4064, 4064, 1872}},
                                           {manyChunks * 4064 + 7, fullThenSeven}}) {
        const std::string bytes = everyByte(c.size);
        put("f.bin", bytes);
        auto r = fs_->openForReading(path("f.bin"));
        ASSERT_NE(r, nullptr);
        std::string got;
        std::vector<std::size_t> chunks;
        while (!r->atEnd()) {
            auto piece = r->read(4064);
            ASSERT_TRUE(piece.has_value());
            chunks.push_back(piece->size());
            got += *piece;
        }
        EXPECT_EQ(chunks, c.chunks) << c.size;
        EXPECT_EQ(got, bytes) << c.size;
    }
}

// A chunk read into a frame lands behind what the frame holds (or into memory given), and the
// reads of every kind take up one from another where the last one ended, a chunk short only at
// the file's end.
TEST_P(FileSystemContract, ReadsIntoAFrameBehindItsHeadAndAfterOtherReads) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> pattern;  // chunk sizes, repeated; 0: a read of 4064 bytes
    };
    constexpr std::size_t lane = 64 * 1024;
    for (const Case& c : std::vector<Case>{{0, {lane}},
                                           {lane - 1, {lane}},
                                           {lane, {lane}},
                                           {lane + 1, {lane}},
                                           {700 * 4064 + 7, {0, lane}},
                                           {700 * 4064 + 7, {lane, 0, 0, lane}}}) {
        SCOPED_TRACE(c.size);
        const std::string bytes = everyByte(c.size);
        put("f.bin", bytes);
        auto r = fs_->openForReading(path("f.bin"));
        ASSERT_NE(r, nullptr);
        std::string got;
        for (std::size_t k = 0; !r->atEnd(); ++k) {
            const std::size_t want = c.pattern[k % c.pattern.size()];
            const std::size_t expected = std::min(want == 0 ? 4064 : want, c.size - got.size());
            if (want == 0) {
                auto piece = r->read(4064);
                ASSERT_TRUE(piece.has_value());
                ASSERT_EQ(piece->size(), expected);
                got += *piece;
                continue;
            }
            if (k % 2 == 1) {
                // Into memory of the caller's, over what it held before.
                std::string room(want + 2, '#');
                const auto n = r->readIntoMemory(room.data() + 1, want);
                ASSERT_TRUE(n.has_value());
                ASSERT_EQ(*n, expected);
                ASSERT_EQ(room.back(), '#');
                got += room.substr(1, *n);
                continue;
            }
            std::string frame = "head";
            ASSERT_TRUE(r->readInto(frame, want));
            ASSERT_EQ(frame.size(), 4 + expected);
            ASSERT_EQ(frame.substr(0, 4), "head");
            got += frame.substr(4);
        }
        EXPECT_EQ(got, bytes);
    }
}

TEST_P(FileSystemContract, AWrittenFileTakesItsNameOnlyOnCommit) {
    put("a.txt", "the old and longer content");
    auto w = fs_->createForWriting(path("a.txt"));
    ASSERT_NE(w, nullptr);
    const std::string bytes = everyByte(9000);
    EXPECT_TRUE(w->write(bytes.substr(0, 4064)));
    EXPECT_TRUE(w->write(bytes.substr(4064)));
    // Meanwhile the old file is whole, and the file being written is not listed.
    EXPECT_EQ(get("a.txt"), "the old and longer content");
    EXPECT_EQ(fs_->listFiles(dir_.string()), (std::vector<std::string>{"a.txt"}));
    EXPECT_TRUE(w->commit());
    EXPECT_EQ(get("a.txt"), bytes);
    // everything() shows hidden names as well, so this also proves that no working file remains
    // beside the target.
    EXPECT_EQ(everything(), (std::vector<std::string>{"a.txt"}));
    // A commit ends the writer: later writes are refused and cannot reach the file that now has
    // the name.
    EXPECT_FALSE(w->write("more"));
}

TEST_P(FileSystemContract, AFileLargerThanAnyBufferIsWrittenWholeAndInOrder) {
    put("big.bin", "old");
    auto w = fs_->createForWriting(path("big.bin"));
    ASSERT_NE(w, nullptr);
    // Past the sizes at which a writer gathers its writes or flushes on the way; a short
    // write at the end, as a download's last chunk.
    const std::string bytes = unrepeatedBytes(2600 * 4064 + 123);
    for (std::size_t at = 0; at < bytes.size(); at += 4064)
        ASSERT_TRUE(w->write(std::string_view(bytes).substr(at, 4064))) << at;
    EXPECT_EQ(get("big.bin"), "old");
    EXPECT_TRUE(w->commit());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of over ten
    // million bytes.
    EXPECT_TRUE(get("big.bin") == bytes);
    EXPECT_EQ(everything(), (std::vector<std::string>{"big.bin"}));
}

// The system refuses the writes beyond a size; the file being saved never takes the name,
// however many of its bytes had been taken before.
TEST_P(FileSystemContract, AFileThatCannotBeWrittenWholeNeverReplacesTheOldOne) {
    put("a.txt", "old");
    const std::string bytes = everyByte(600 * 4064);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the writer can report.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the process can raise it again without privileges. 16
    // chunks of 4064 make 65024 bytes and still fit; the 17th crosses 65536.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Both start as true, so a writer that could not be created fails the test instead of passing
    // it unnoticed. An implementation that gathers its writes may report the failure as late as
    // the commit, so either call may be the one to return false.
    bool wrote = true, committed = true;
    {
        auto w = fs_->createForWriting(path("a.txt"));
        if (w) {
            for (std::size_t at = 0; wrote && at < bytes.size(); at += 4064)
                wrote = w->write(std::string_view(bytes).substr(at, 4064));
            committed = w->commit();
        }
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(wrote && committed);
    EXPECT_EQ(get("a.txt"), "old");
    EXPECT_EQ(everything(), (std::vector<std::string>{"a.txt"}));
}

TEST_P(FileSystemContract, DiscardingLeavesTheFolderAsItWas) {
    // Destroying a writer without a commit must have the same effect as discard(). In the Discard
    // round the destructor runs after discard() and must do no further harm.
    enum class End { Discard, Drop };
    for (End end : {End::Discard, End::Drop}) {
        put("a.txt", "old");
        auto w = fs_->createForWriting(path("a.txt"));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->write("new bytes"));
        if (end == End::Discard) w->discard();
        w.reset();
        EXPECT_EQ(get("a.txt"), "old");
        EXPECT_EQ(everything(), (std::vector<std::string>{"a.txt"}));

        // The same for a name that was free: no file may appear under it, not even an empty one.
        auto fresh = fs_->createForWriting(path("b.txt"));
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(fresh->write("partial"));
        if (end == End::Discard) fresh->discard();
        fresh.reset();
        EXPECT_EQ(everything(), (std::vector<std::string>{"a.txt"}));
    }
}

TEST_P(FileSystemContract, AnEmptyFileCanBeWritten) {
    put("e.txt", "something");
    auto w = fs_->createForWriting(path("e.txt"));
    ASSERT_NE(w, nullptr);
    // A commit without any write still replaces the old content.
    EXPECT_TRUE(w->commit());
    EXPECT_EQ(get("e.txt"), "");
}

// Each writer needs a working file of its own; with one derived from the target name alone, the
// two would mix their bytes or lose a commit. The later commit wins.
TEST_P(FileSystemContract, TwoWritersOfOneNameBothComplete) {
    auto first = fs_->createForWriting(path("same.txt"));
    auto second = fs_->createForWriting(path("same.txt"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->write("first"));
    EXPECT_TRUE(second->write("second"));
    EXPECT_TRUE(first->commit());
    EXPECT_EQ(get("same.txt"), "first");
    EXPECT_TRUE(second->commit());
    EXPECT_EQ(get("same.txt"), "second");
    EXPECT_EQ(everything(), (std::vector<std::string>{"same.txt"}));
}

TEST_P(FileSystemContract, WritingFailsWhereNoFileCanBe) {
    std::filesystem::create_directory(dir_ / "sub");
    // A missing parent folder is not created on the way, and a name held by a folder is refused at
    // the start, before any bytes are written.
    EXPECT_EQ(fs_->createForWriting(path("missing/a.txt")), nullptr);
    EXPECT_EQ(fs_->createForWriting(path("sub")), nullptr);
}

TEST_P(FileSystemContract, KnowsFolders) {
    put("f", "x");
    std::filesystem::create_directory(dir_ / "sub");
    EXPECT_TRUE(fs_->folderExists(dir_.string()));
    EXPECT_TRUE(fs_->folderExists(path("sub")));
    EXPECT_FALSE(fs_->folderExists(path("f")));
    EXPECT_FALSE(fs_->folderExists(path("missing")));
    EXPECT_FALSE(fs_->folderExists(""));
    EXPECT_FALSE(fs_->currentFolder().empty());
}

TEST_P(FileSystemContract, AnEntryOfAnyKindExistsAndALinkIsNotFollowed) {
    put("file", "x");
    std::filesystem::create_directory(dir_ / "folder");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir_ / "file", dir_ / "link");
    // A check that follows links would report this one as missing, since its target does not
    // exist. The entry itself is what counts.
    std::filesystem::create_symlink(dir_ / "gone", dir_ / "dangling");
    for (const char* name : {"file", "folder", "fifo", "link", "dangling"})
        EXPECT_TRUE(fs_->entryExists(path(name))) << name;
    EXPECT_FALSE(fs_->entryExists(path("gone")));
    EXPECT_FALSE(fs_->entryExists(path("folder/gone")));
}

TEST_P(FileSystemContract, ANewFileTakesOnlyAFreeName) {
    auto w = fs_->createNewForWriting(path("new.txt"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->write("fresh"));
    EXPECT_TRUE(w->commit());
    EXPECT_EQ(get("new.txt"), "fresh");
    EXPECT_EQ(everything(), (std::vector<std::string>{"new.txt"}));
}

TEST_P(FileSystemContract, ANewFileNeverReplacesWhatTookItsNameMeanwhile) {
    // Whatever appears under the name between the start and the commit stays as it is, and
    // nothing of the new file is left behind.
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> take;
    };
    // A plain rename would replace the file, the link and the fifo without an error, so the commit
    // needs a step that fails when the name exists.
    const std::vector<Case> cases = {
        {"a file", [](const auto& p) { std::ofstream(p) << "there first"; }},
        {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }},
        {"a link that leads nowhere",
         [](const auto& p) { std::filesystem::create_symlink(p.parent_path() / "gone", p); }},
        {"a fifo", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty folder, since the entry left by the one before would
        // already hold the name.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        auto w = fs_->createNewForWriting(path("taken"));
        ASSERT_NE(w, nullptr) << c.what;
        ASSERT_TRUE(w->write("new bytes")) << c.what;
        c.take(dir_ / "taken");
        EXPECT_FALSE(w->commit()) << c.what;
        EXPECT_EQ(everything(), (std::vector<std::string>{"taken"})) << c.what;
        // symlink_status() looks at the link itself. Content is read for a regular file only:
        // opening the fifo with get() would block, as nobody writes to it.
        const auto type = std::filesystem::symlink_status(dir_ / "taken").type();
        if (type == std::filesystem::file_type::regular) {
            EXPECT_EQ(get("taken"), "there first");
        }
    }
}

TEST_P(FileSystemContract, AFileSetAsideIsContinuedAfterTheBytesHeld) {
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        if (replace) put("a.bin", "the old file");
        auto w = fs_->createForWriting(path("a.bin"));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->write("0123456789"));
        const auto part = w->setAside();
        // After setAside() the writer no longer owns the part, so destroying it must leave the
        // part on disk.
        w.reset();
        ASSERT_TRUE(part.has_value());
        // Kept under a hidden name beside the file, with every byte written, the name untouched.
        EXPECT_EQ(std::filesystem::path(*part).parent_path(), dir_);
        EXPECT_EQ(std::filesystem::path(*part).filename().string()[0], '.');
        EXPECT_EQ(std::filesystem::file_size(*part), 10u);
        // The part alone, or the part and the old file.
        EXPECT_EQ(everything().size(), replace ? 2u : 1u);

        // What lies beyond the bytes held is cut off.
        auto on = fs_->resumeWriting(*part, 6, path("a.bin"), replace);
        ASSERT_NE(on, nullptr);
        ASSERT_TRUE(on->write("xyz"));
        EXPECT_TRUE(on->commit());
        EXPECT_EQ(get("a.bin"), "012345xyz");
        EXPECT_EQ(everything(), (std::vector<std::string>{"a.bin"}));
    }
}

TEST_P(FileSystemContract, OnlyAPartOfTheBytesHeldBesideItsNameIsContinued) {
    std::filesystem::create_directory(dir_ / "sub");
    auto w = fs_->createForWriting(path("a.bin"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->write("0123456789"));
    const auto part = w->setAside();
    ASSERT_TRUE(part.has_value());
    // The part holds 10 bytes, so 11 cannot have been kept. The next two refusals are for a target
    // in another folder than the part, and for a part that does not exist, even with 0 bytes held.
    EXPECT_EQ(fs_->resumeWriting(*part, 11, path("a.bin"), true), nullptr) << "too short";
    EXPECT_EQ(fs_->resumeWriting(*part, 4, path("sub/a.bin"), true), nullptr) << "elsewhere";
    EXPECT_EQ(fs_->resumeWriting(path(".gone"), 0, path("a.bin"), true), nullptr) << "gone";
    // A refused attempt must neither shorten nor delete the part, so a later one can still use it.
    EXPECT_EQ(std::filesystem::file_size(*part), 10u);
    fs_->removeSetAside(*part);
    EXPECT_EQ(everything(), (std::vector<std::string>{"sub"}));
}

}  // namespace qb::contract
