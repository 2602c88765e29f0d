// The files of the nodes nearby: their settings and the node's ID, each its own.

#include "records/discoverysettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "sim/platform/stdfilesystem.h"

namespace qb::records {
namespace {

namespace fs = std::filesystem;

// Each test works in a folder of its own, with a random number in the name to keep runs apart. The
// destructor removes it through an error_code, as a removal that threw would end the program.
struct Folder {
    Folder() {
        std::random_device rd;
        root = fs::temp_directory_path() / ("qb-nearby-" + std::to_string(rd()));
        fs::create_directories(root);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string path(const char* name) const { return (root / name).string(); }
    void put(const char* name, const std::string& bytes) const {
        std::ofstream(root / name, std::ios::binary) << bytes;
    }
    fs::path root;
    sim::StdFileSystem files;
};

TEST(DiscoverySettings, SavedAndLoadedInTheRecordFormat) {
    Folder f;
    const auto path = f.path(discoveryFileName);
    EXPECT_FALSE(loadDiscoverySettings(f.files, path));
    // The second round saves over the first one's file, so its load must give the new settings.
    // The comma in the first text has to come back as part of the text.
    for (const DiscoverySettings& s :
         {DiscoverySettings{false, "eth0, wlan0"}, DiscoverySettings{}}) {
        ASSERT_TRUE(saveDiscoverySettings(f.files, path, s));
        EXPECT_EQ(loadDiscoverySettings(f.files, path), s);
    }
    f.put(discoveryFileName, "#FALSE#\r\n\"eth0\r\n");  // the quote never closes
    // The first record is sound, yet nothing is returned: a broken record refuses the whole load.
    EXPECT_FALSE(loadDiscoverySettings(f.files, path));
}

TEST(DiscoverySettings, TheNodeIdIsMadeOnceAndKept) {
    Folder f;
    const auto path = f.path(nodeIdFileName);
    const std::string id = loadOrMakeNodeId(f.files, path);
    EXPECT_EQ(id.size(), 32u);
    // The same ID from a second call shows that the first one left it in the file.
    EXPECT_EQ(loadOrMakeNodeId(f.files, path), id);
    // One that is not an ID is made anew.
    f.put(nodeIdFileName, "\"not/an id\"\r\n");
    const std::string fresh = loadOrMakeNodeId(f.files, path);
    EXPECT_NE(fresh, id);
    EXPECT_EQ(fresh.size(), 32u);
    // The new ID must have replaced the bad text on disk, or this call would make a third.
    EXPECT_EQ(loadOrMakeNodeId(f.files, path), fresh);
}

}  // namespace
}  // namespace qb::records
