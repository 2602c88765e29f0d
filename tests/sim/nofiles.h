#pragma once
// A machine without any files: every folder is missing and nothing can be opened or made.
// The scenarios of connections and chat need no files, and none are touched by accident.

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace qb::sim {

class NoFiles final : public platform::FileSystem {
public:
    explicit NoFiles(std::string currentFolder) : current_(std::move(currentFolder)) {}

    std::vector<std::string> listFiles(const std::string&) override { return {}; }
    std::unique_ptr<platform::FileReader> openForReading(const std::string&) override {
        return nullptr;
    }
    std::unique_ptr<platform::FileWriter> createForWriting(const std::string&) override {
        return nullptr;
    }
    bool folderExists(const std::string&) override { return false; }
    std::string currentFolder() override { return current_; }
    bool entryExists(const std::string&) override { return false; }
    std::unique_ptr<platform::FileWriter> createNewForWriting(const std::string&) override {
        return nullptr;
    }

private:
    std::string current_;
};

}  // namespace qb::sim
