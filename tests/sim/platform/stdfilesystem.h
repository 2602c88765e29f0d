#pragma once
// Real files for the simulated nodes, over std::filesystem: each node gets folders of its own
// under a test's temporary folder.

#include "platform/files.h"

namespace qb::sim {

class StdFileSystem : public platform::FileSystem {
public:
    // currentFolder is what the node is told its process's current folder is.
    explicit StdFileSystem(std::string currentFolder = ".") : current_(std::move(currentFolder)) {}

    std::vector<std::string> listFiles(const std::string& folder) override;
    std::unique_ptr<platform::FileReader> openForReading(const std::string& path) override;
    std::unique_ptr<platform::FileWriter> createForWriting(const std::string& path) override;
    bool folderExists(const std::string& path) override;
    std::string currentFolder() override { return current_; }
    bool entryExists(const std::string& path) override;
    std::unique_ptr<platform::FileWriter> createNewForWriting(const std::string& path) override;
    std::optional<std::uint64_t> fileSize(const std::string& path) override;
    std::optional<platform::FileFacts> fileFacts(const std::string& path) override;
    std::optional<std::uint64_t> freeBytes(const std::string& folder) override;
    std::unique_ptr<platform::FileWriter> resumeWriting(const std::string& partPath,
                                                        std::uint64_t heldBytes,
                                                        const std::string& path,
                                                        bool replace) override;
    void removeSetAside(const std::string& partPath) override;

    // When set, the disk reports at most this many bytes free: a full disk without filling one.
    std::optional<std::uint64_t> freeBytesCap;

private:
    std::unique_ptr<platform::FileWriter> writer(const std::string& path, bool replace);

    std::string current_;
    unsigned tempCounter_ = 0;
};

}  // namespace qb::sim
