#pragma once
// Files and folders on the system's own calls, through QtFileReader and QtFileWriter. No
// symbolic link leads a read, a listing or a save out of its folder (folderentries.h).

#include <memory>

#include "platform/files.h"
#include "platform/qt/backgroundflush.h"
#include "platform/qt/folderentries.h"
#include "platform/qt/savefile.h"

namespace qb::platform::qt {

class QtFileSystem : public FileSystem {
public:
    std::vector<std::string> listFiles(const std::string& folder) override;
    std::unique_ptr<FileReader> openForReading(const std::string& path) override;
    std::unique_ptr<FileWriter> createForWriting(const std::string& path) override;
    std::unique_ptr<FileReader> openForReadingThroughLink(const std::string& path) override;
    std::unique_ptr<FileWriter> createForWritingThroughLink(const std::string& path) override;
    bool folderExists(const std::string& path) override;
    std::string currentFolder() override;
    bool entryExists(const std::string& path) override;
    std::unique_ptr<FileWriter> createNewForWriting(const std::string& path) override;
    std::optional<std::uint64_t> fileSize(const std::string& path) override;
    std::optional<FileFacts> fileFacts(const std::string& path) override;
    std::optional<std::uint64_t> freeBytes(const std::string& folder) override;
    std::unique_ptr<FileWriter> resumeWriting(const std::string& partPath, std::uint64_t heldBytes,
                                              const std::string& path, bool replace) override;
    // Only a file of the save's hidden names.
    void removeSetAside(const std::string& partPath) override;
    std::unique_ptr<FolderWatch> watchFolder(const std::string& folder) override;

private:
    std::unique_ptr<FileReader> open(const std::string& path, Links links);
    std::unique_ptr<FileWriter> create(const std::string& path, Links links, Taking taking);

    // Shared with the writers, which may outlive this.
    std::shared_ptr<BackgroundFlush> flush_ = std::make_shared<BackgroundFlush>();
};

}  // namespace qb::platform::qt
