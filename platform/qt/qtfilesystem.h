#pragma once
// Files and folders over QFile, QSaveFile and QDir.

#include "platform/files.h"

namespace qb::platform::qt {

class QtFileSystem : public FileSystem {
public:
    std::vector<std::string> listFiles(const std::string& folder) override;
    std::unique_ptr<FileReader> openForReading(const std::string& path) override;
    std::unique_ptr<FileWriter> createForWriting(const std::string& path) override;
    bool folderExists(const std::string& path) override;
    std::string currentFolder() override;
};

}  // namespace qb::platform::qt
