// What a save, a read and a listing do with each kind of entry that may stand under a name in
// the node's folders: a save replaces only a regular file or a missing name, and only in its
// folder (the record files also write through a link to a regular file); reads and listings of
// the shared folder never leave it. Each row runs on the real file system in a scratch tree,
// and compares the whole tree before and after: nothing but what the row names may change.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/qt/qtfilesystem.h"
#include "records/recordfile.h"
#include "scratchtree.h"

namespace qb::qttest {
namespace {

using platform::FileSystem;

// Where a save's bytes end up.
enum class Written {
    Nothing,        // the save fails and the tree is as it was
    Name,           // a regular file under the name itself
    InsideTarget,   // the regular file the link leads to in the folder; the link stays
    OutsideTarget,  // the regular file the link leads to outside; the link stays
};

// What a read finds.
enum class Read {
    Nothing,  // not opened
    Own,      // the file under the name
    Inner,    // the file the link leads to in the folder
    Outer,    // the file the link leads to outside
};

struct Row {
    const char* what;
    Entry entry;
    Written recordSave;    // preferences, favourites, saved logs
    Written transferSave;  // downloads, uploads, the received voice clip
    Read recordRead;       // preferences and favourites at start-up
    Read sharedRead;       // what a peer's requestFile gets
    bool listed;           // in the shared folder's listing
};

const std::vector<Row>& rows() {
    using E = Entry;
    using W = Written;
    using R = Read;
    static const std::vector<Row> table = {
        {"missing", E::Missing, W::Name, W::Name, R::Nothing, R::Nothing, false},
        {"regular file", E::Regular, W::Name, W::Name, R::Own, R::Own, true},
        {"link inside", E::LinkInside, W::InsideTarget, W::Nothing, R::Inner, R::Inner, true},
        {"link outside", E::LinkOutside, W::OutsideTarget, W::Nothing, R::Outer, R::Nothing, false},
        {"dangling link", E::Dangling, W::Nothing, W::Nothing, R::Nothing, R::Nothing, false},
        {"link to fifo", E::LinkToFifo, W::Nothing, W::Nothing, R::Nothing, R::Nothing, false},
        {"link to socket", E::LinkToSocket, W::Nothing, W::Nothing, R::Nothing, R::Nothing, false},
        {"link to folder", E::LinkToFolder, W::Nothing, W::Nothing, R::Nothing, R::Nothing, false},
        {"folder", E::Folder, W::Nothing, W::Nothing, R::Nothing, R::Nothing, false},
        {"fifo", E::Fifo, W::Nothing, W::Nothing, R::Nothing, R::Nothing, false},
        {"socket", E::Socket, W::Nothing, W::Nothing, R::Nothing, R::Nothing, false},
    };
    return table;
}

// The snapshot after a save of bytes that went where the row says.
std::map<std::string, std::string> after(const Scratch& scratch,
                                         std::map<std::string, std::string> before, Written w,
                                         const std::string& bytes) {
    const std::string file = "file:" + bytes;
    if (w == Written::Name) before["folder/" + scratch.name()] = file;
    if (w == Written::InsideTarget) before["folder/inner.txt"] = file;
    if (w == Written::OutsideTarget) before["outside/outer.txt"] = file;
    return before;
}

// A save as its callers make it: the record files through the record writer, the transfers
// chunk by chunk, and a writer that cannot be made is the transfer's failure. An offered file
// is saved only under a free name; the node picks another name for one that is taken.
enum class Saver { Record, Transfer, Offered };

bool save(FileSystem& files, Saver saver, const std::string& path, const std::string& bytes) {
    if (saver == Saver::Record) return records::writeRecordFile(files, path, bytes);
    auto w =
        saver == Saver::Offered ? files.createNewForWriting(path) : files.createForWriting(path);
    if (!w) return false;
    for (std::size_t at = 0; at < bytes.size(); at += 4064)
        if (!w->write(std::string_view(bytes).substr(at, 4064))) return false;
    return w->commit();
}

struct Caller {
    const char* what;
    const char* name;
    Saver saver;
};

const Caller callers[] = {
    {"preferences", "preferences.cfg", Saver::Record},
    {"favourites", "favorites.cfg", Saver::Record},
    {"saved log", "Log_12_22_2026.1", Saver::Record},
    {"download", "download.bin", Saver::Transfer},
    {"upload", "upload.bin", Saver::Offered},
    {"voice clip", "QB_SoundFile.wav", Saver::Transfer},
};

TEST(LinkedEntries, ASaveReplacesOnlyARegularFileOrAMissingName) {
    const std::string bytes = "\"new content\"\r\n";
    for (const Caller& c : callers) {
        for (const Row& row : rows()) {
            SCOPED_TRACE(std::string(c.what) + ", " + row.what);
            Scratch scratch(row.entry, c.name);
            platform::qt::QtFileSystem files;
            const auto before = scratch.snapshot();
            const Written want = c.saver == Saver::Record      ? row.recordSave
                                 : c.saver == Saver::Transfer  ? row.transferSave
                                 : row.entry == Entry::Missing ? Written::Name
                                                               : Written::Nothing;
            const bool saved = save(files, c.saver, scratch.path(), bytes);
            const auto now = scratch.snapshot();
            EXPECT_EQ(saved, want != Written::Nothing);
            EXPECT_TRUE(now == after(scratch, before, want, bytes))
                << "changed:" << changes(before, now);
        }
    }
}

// What a read gives: the bytes, or Nothing when it is not opened.
std::string readAll(platform::FileReader& r) {
    std::string out;
    while (!r.atEnd()) {
        auto piece = r.read(4064);
        if (!piece) return "<failed>";
        out += *piece;
    }
    return out;
}

std::string expected(Read r) {
    switch (r) {
        case Read::Nothing:
            return "<not opened>";
        case Read::Own:
            return "old";
        case Read::Inner:
            return "inner";
        case Read::Outer:
            return "outer";
    }
    return {};
}

TEST(LinkedEntries, ReadsAndTheListingStayInTheSharedFolder) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        Scratch scratch(row.entry, "shared.bin");
        platform::qt::QtFileSystem files;
        const auto before = scratch.snapshot();

        auto shared = files.openForReading(scratch.path());
        EXPECT_EQ(shared ? readAll(*shared) : "<not opened>", expected(row.sharedRead));
        auto record = files.openForReadingThroughLink(scratch.path());
        EXPECT_EQ(record ? readAll(*record) : "<not opened>", expected(row.recordRead));

        std::vector<std::string> listing = {"inner.txt"};
        if (row.listed) listing.push_back("shared.bin");
        EXPECT_EQ(files.listFiles(scratch.folder().string()), listing);
        EXPECT_EQ(scratch.snapshot(), before);
    }
}

}  // namespace
}  // namespace qb::qttest
