#pragma once
// Files and folders over QDir, QtFileReader and QtFileWriter.

#include <memory>

#include "platform/files.h"
#include "platform/qt/backgroundflush.h"

namespace qb::platform::qt {

class QtFileSystem : public FileSystem {
public:
    std::vector<std::string> listFiles(const std::string& folder) override;
    std::unique_ptr<FileReader> openForReading(const std::string& path) override;
    std::unique_ptr<FileWriter> createForWriting(const std::string& path) override;
    bool folderExists(const std::string& path) override;
    std::string currentFolder() override;
    bool entryExists(const std::string& path) override;
    std::unique_ptr<FileWriter> createNewForWriting(const std::string& path) override;
    std::optional<std::uint64_t> fileSize(const std::string& path) override;
    std::optional<std::uint64_t> freeBytes(const std::string& folder) override;

private:
    // Shared with the writers, which may outlive this.
    std::shared_ptr<BackgroundFlush> flush_ = std::make_shared<BackgroundFlush>();
};

}  // namespace qb::platform::qt
