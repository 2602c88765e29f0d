// The files that the simulated nodes use keep the contract of the real ones.

#include "sim/platform/stdfilesystem.h"

#include "contract/filesystem_contract.h"

namespace {

std::unique_ptr<qb::platform::FileSystem> makeStd() {
    return std::make_unique<qb::sim::StdFileSystem>();
}

}  // namespace

namespace qb::contract {
INSTANTIATE_TEST_SUITE_P(Std, FileSystemContract, ::testing::Values(&makeStd),
                         [](const auto&) { return std::string("std"); });
}
