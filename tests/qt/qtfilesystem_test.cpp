// Files and folders over Qt keep the file system contract.

#include "platform/qt/qtfilesystem.h"

#include "contract/filesystem_contract.h"

namespace {

std::unique_ptr<qb::platform::FileSystem> makeQt() {
    return std::make_unique<qb::platform::qt::QtFileSystem>();
}

}  // namespace

namespace qb::contract {
INSTANTIATE_TEST_SUITE_P(Qt, FileSystemContract, ::testing::Values(&makeQt),
                         [](const auto&) { return std::string("qt"); });
}
