#pragma once
// Files and folders in memory for the fuzzed nodes: fast, nothing left on disk, and every path
// the node asks to write remembered, so a harness can tell where a peer made it write.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

namespace qb::fuzz {

class MemFileSystem : public platform::FileSystem {
public:
    void addFolder(const std::string& path) { folders_.insert(path); }
    void put(const std::string& path, std::string bytes) { files_[path] = std::move(bytes); }
    const std::map<std::string, std::string>& files() const { return files_; }
    // Every path createForWriting was asked for, in order, and every path a commit replaced.
    const std::vector<std::string>& writesAsked() const { return asked_; }
    const std::vector<std::string>& writesCommitted() const { return committed_; }

    std::vector<std::string> listFiles(const std::string& folder) override;
    std::unique_ptr<platform::FileReader> openForReading(const std::string& path) override;
    std::unique_ptr<platform::FileWriter> createForWriting(const std::string& path) override;
    bool folderExists(const std::string& path) override { return folders_.count(path) != 0; }
    std::string currentFolder() override { return "/"; }
    bool entryExists(const std::string& path) override {
        return files_.count(path) != 0 || folders_.count(path) != 0;
    }
    std::unique_ptr<platform::FileWriter> createNewForWriting(const std::string& path) override;

    // The folder part of a path ("" when it has no "/").
    static std::string folderOf(const std::string& path);

private:
    friend class MemWriter;
    std::unique_ptr<platform::FileWriter> writer(const std::string& path, bool replace);
    std::set<std::string> folders_;
    std::map<std::string, std::string> files_;
    std::vector<std::string> asked_;
    std::vector<std::string> committed_;
};

}  // namespace qb::fuzz
