#pragma once
// One node on the simulation platform with a real application folder of its own, whose file
// system can be made to refuse every write or to fail part-way through one, and started
// again on the same folder as after a restart.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "node/node.h"
#include "sim/platform/simclock.h"
#include "sim/platform/simnetwork.h"
#include "sim/platform/simrecorder.h"
#include "sim/platform/simscheduler.h"
#include "sim/platform/simtimers.h"
#include "sim/platform/simview.h"
#include "sim/platform/stdfilesystem.h"

namespace qb::recordstest {

// Real files, with the faults of a read-only folder or of a disk that fills up.
class GuardedFiles : public platform::FileSystem {
public:
    // No file can be made at all.
    bool writesRefused = false;
    // A file being written takes this many bytes, then every write fails.
    std::optional<std::size_t> bytesUntilFull;

    std::vector<std::string> listFiles(const std::string& folder) override {
        return inner_.listFiles(folder);
    }
    std::unique_ptr<platform::FileReader> openForReading(const std::string& path) override {
        return inner_.openForReading(path);
    }
    std::unique_ptr<platform::FileWriter> createForWriting(const std::string& path) override;
    bool folderExists(const std::string& path) override { return inner_.folderExists(path); }
    std::string currentFolder() override { return inner_.currentFolder(); }
    bool entryExists(const std::string& path) override { return inner_.entryExists(path); }
    // The records are saved over their old copies only.
    std::unique_ptr<platform::FileWriter> createNewForWriting(const std::string&) override {
        return nullptr;
    }

private:
    sim::StdFileSystem inner_;
};

struct RecordsNode {
    RecordsNode();
    ~RecordsNode();

    // Builds the node on the folders and runs its start-up; a second call is a restart.
    void start();
    void run() { scheduler.runUntilIdle(10'000); }

    core::NodeState& st() { return node->state(); }
    core::MainForm& form() { return node->frmMain(); }
    core::ConnectForm& connect() { return node->frmConnect(); }
    std::vector<std::string> boxes() const;

    // The application folder's files.
    std::string read(const std::string& name) const;
    void put(const std::string& name, const std::string& bytes) const;
    bool has(const std::string& name) const;
    // Every entry of the application folder, hidden ones included, sorted.
    std::vector<std::string> entries() const;

    // A peer on slot k + 1 as the node table holds it once it has introduced itself, with its
    // entry in the tree; enough for the actions that look a peer up by name.
    void seatPeer(const std::string& name, const std::string& ip);

    std::filesystem::path root, app, start_, down, share;
    sim::SimClock clock;
    sim::SimScheduler scheduler{clock};
    sim::SimNetwork network{scheduler, 1};
    std::unique_ptr<platform::Network> host = network.host("10.0.0.1");
    sim::SimTimers timers{scheduler};
    sim::SimView view;
    GuardedFiles files;
    sim::SimRecorder recorder{&scheduler};
    std::unique_ptr<node::Node> node;
};

// The first-start preferences file of a fresh window whose folders are both folder.
std::string freshPreferences(const std::string& folder);

}  // namespace qb::recordstest
