// What a save, a read and a listing do with each kind of entry that may stand under a name in
// the node's folders: a save replaces only a regular file or a missing name, and only in its
// folder (the record files also write through a link to a regular file); reads and listings of
// the shared folder never leave it. Each row runs on the real file system in a scratch tree,
// and compares the whole tree before and after: nothing but what the row names may change.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/qt/qtfilesystem.h"
#include "records/recordfile.h"

namespace {

namespace fs = std::filesystem;
using qb::platform::FileSystem;

// What may stand under the name.
enum class Entry {
    Missing,
    Regular,
    LinkInside,    // to a regular file in the same folder
    LinkOutside,   // to a regular file in another folder
    Dangling,      // to nothing
    LinkToFifo,    // to a fifo in another folder
    LinkToSocket,  // to a unix socket in another folder
    LinkToFolder,  // to another folder
    Folder,
    Fifo,
    Socket,
};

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

// A scratch tree: root/folder (the node's folder, with inner.txt) and root/outside (a regular
// file, a fifo, a socket and a folder a link may lead to).
class Scratch {
public:
    explicit Scratch(Entry entry, const std::string& name) : name_(name) {
        std::random_device rd;
        root_ = fs::temp_directory_path() /
                ("qb-links-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        fs::create_directories(folder());
        fs::create_directories(root_ / "outside" / "dir");
        put(folder() / "inner.txt", "inner");
        put(root_ / "outside" / "outer.txt", "outer");
        mkfifo((root_ / "outside" / "fifo").c_str(), 0600);
        bindSocket(root_ / "outside" / "sock");
        make(entry);
    }
    ~Scratch() {
        for (int fd : sockets_) ::close(fd);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    fs::path folder() const { return root_ / "folder"; }
    std::string path() const { return (folder() / name_).string(); }

    // Every entry of the tree by its path below the root: its type, a link's target, a
    // file's bytes.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> out;
        for (auto it = fs::recursive_directory_iterator(root_); it != fs::end(it); ++it) {
            const fs::path& p = it->path();
            out[p.lexically_relative(root_).string()] = describe(p);
        }
        return out;
    }

    // The snapshot after a save of bytes that went where the row says.
    std::map<std::string, std::string> after(std::map<std::string, std::string> before, Written w,
                                             const std::string& bytes) const {
        const std::string file = "file:" + bytes;
        if (w == Written::Name) before["folder/" + name_] = file;
        if (w == Written::InsideTarget) before["folder/inner.txt"] = file;
        if (w == Written::OutsideTarget) before["outside/outer.txt"] = file;
        return before;
    }

private:
    static void put(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    void bindSocket(const fs::path& p) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string s = p.string();
        ASSERT_LT(s.size(), sizeof(addr.sun_path));
        s.copy(addr.sun_path, s.size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << s;
        sockets_.push_back(fd);
    }
    void make(Entry entry) {
        const fs::path p = folder() / name_;
        switch (entry) {
            case Entry::Missing:
                break;
            case Entry::Regular:
                put(p, "old");
                break;
            case Entry::LinkInside:
                fs::create_symlink("inner.txt", p);
                break;
            case Entry::LinkOutside:
                fs::create_symlink("../outside/outer.txt", p);
                break;
            case Entry::Dangling:
                fs::create_symlink("nothing-here", p);
                break;
            case Entry::LinkToFifo:
                fs::create_symlink("../outside/fifo", p);
                break;
            case Entry::LinkToSocket:
                fs::create_symlink("../outside/sock", p);
                break;
            case Entry::LinkToFolder:
                fs::create_symlink("../outside/dir", p);
                break;
            case Entry::Folder:
                fs::create_directory(p);
                break;
            case Entry::Fifo:
                mkfifo(p.c_str(), 0600);
                break;
            case Entry::Socket:
                bindSocket(p);
                break;
        }
    }
    static std::string describe(const fs::path& p) {
        const auto st = fs::symlink_status(p);
        switch (st.type()) {
            case fs::file_type::symlink:
                return "link:" + fs::read_symlink(p).string();
            case fs::file_type::regular: {
                std::ifstream in(p, std::ios::binary);
                return "file:" + std::string(std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>());
            }
            case fs::file_type::directory:
                return "folder";
            case fs::file_type::fifo:
                return "fifo";
            case fs::file_type::socket:
                return "socket";
            default:
                return "other";
        }
    }

    fs::path root_;
    std::string name_;
    std::vector<int> sockets_;
};

// What changed between two snapshots, for a row that went wrong.
std::string changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
    std::string out;
    for (const auto& [p, d] : after) {
        const auto it = before.find(p);
        if (it == before.end())
            out += " added " + p + " (" + d + ");";
        else if (it->second != d)
            out += " " + p + ": " + it->second + " -> " + d + ";";
    }
    for (const auto& [p, d] : before)
        if (!after.count(p)) out += " removed " + p + ";";
    return out.empty() ? " nothing" : out;
}

// A save as its callers make it: the record files through the record writer, the transfers
// chunk by chunk, and a writer that cannot be made is the transfer's failure.
enum class Saver { Record, Transfer };

bool save(FileSystem& files, Saver saver, const std::string& path, const std::string& bytes) {
    if (saver == Saver::Record) return qb::records::writeRecordFile(files, path, bytes);
    auto w = files.createForWriting(path);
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
    {"upload", "upload.bin", Saver::Transfer},
    {"voice clip", "QB_SoundFile.wav", Saver::Transfer},
};

TEST(LinkedEntries, ASaveReplacesOnlyARegularFileOrAMissingName) {
    const std::string bytes = "\"new content\"\r\n";
    for (const Caller& c : callers) {
        for (const Row& row : rows()) {
            SCOPED_TRACE(std::string(c.what) + ", " + row.what);
            Scratch scratch(row.entry, c.name);
            qb::platform::qt::QtFileSystem files;
            const auto before = scratch.snapshot();
            const Written want = c.saver == Saver::Record ? row.recordSave : row.transferSave;
            const bool saved = save(files, c.saver, scratch.path(), bytes);
            const auto now = scratch.snapshot();
            EXPECT_EQ(saved, want != Written::Nothing);
            EXPECT_TRUE(now == scratch.after(before, want, bytes))
                << "changed:" << changes(before, now);
        }
    }
}

// What a read gives: the bytes, or Nothing when it is not opened.
std::string readAll(qb::platform::FileReader& r) {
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
        qb::platform::qt::QtFileSystem files;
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
