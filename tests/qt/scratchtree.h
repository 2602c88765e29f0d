#pragma once
// A scratch tree on the real file system for tests of what the node does with each kind of
// entry that may stand under a name: root/folder is the node's folder (with inner.txt), and
// root/outside holds a regular file, a fifo, a unix socket and a folder that a link may lead
// to. A snapshot of the whole tree shows anything a test changed, anywhere in it.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace qb::qttest {

namespace fs = std::filesystem;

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

// The tree, with entry under name in the folder; removed with everything in it at the end.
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
    const std::string& name() const { return name_; }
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

// Every entry of a folder, hidden ones included, sorted: a save that failed or was dropped
// leaves no file of its own behind.
inline std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// What changed between two snapshots, for a row that went wrong.
inline std::string changes(const std::map<std::string, std::string>& before,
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

}  // namespace qb::qttest
