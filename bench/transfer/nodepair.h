#pragma once
// Two whole nodes connected over loopback, each listening on its own address: Ann downloads
// from Bob's share folder, driven by the Qt event loop as the program runs.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QEventLoop;

#include "benchnode.h"

namespace qb::bench {

class NodePair {
public:
    // lane: both nodes offer the lane; else both speak only the plain wire.
    NodePair(const std::string& annIP, const std::string& bobIP, bool lane = true);
    ~NodePair();
    // Both nodes run, are connected and have been introduced.
    bool ready() const { return ready_; }

    // Writes a file of random bytes into Bob's share folder.
    void share(const std::string& name, std::size_t bytes);
    // Ann reads Bob's listing; call once every file is shared.
    bool list();
    // Ann downloads one file of that listing; false when it did not arrive in timeoutMs.
    bool download(const std::string& name, int timeoutMs);
    // Removes what Ann's download folder holds under that name.
    void removeDownloaded(const std::string& name);
    // The size of what Ann's download folder holds under that name.
    std::uintmax_t downloadedBytes(const std::string& name) const;
    // Ann's download of that name holds exactly Bob's file.
    bool downloadedWhole(const std::string& name) const;
    std::size_t boxesShown() const;
    // The downloading node, for a window that watches it.
    node::Node& ann() { return *ann_->node; }
    // A file of Bob's share folder.
    std::string sharedPath(const std::string& name) const;
    // A file of a folder beside the nodes' own, for copies made without them.
    std::string sparePath(const std::string& name) const;

private:
    bool connect();

    std::filesystem::path root_;
    std::unique_ptr<BenchNode> ann_, bob_;
    QEventLoop* waiting_ = nullptr;  // the loop a download runs in
    bool downloaded_ = false;
    bool ready_ = false;
};

// Runs the Qt event loop until done() holds or timeoutMs pass; done() is asked every few
// milliseconds, so this is for setting up, never for what is measured.
bool spinUntil(const std::function<bool()>& done, int timeoutMs);
void spinFor(int durationMs);

// Removes a file and waits until the file system has written down that its room is free, so
// that this work is not left to the next flush to disk, which a measured save makes.
void removeSettled(const std::filesystem::path& file);

}  // namespace qb::bench
