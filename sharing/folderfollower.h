#pragma once
// Keeps a list in step with its folder: a change the system tells of is followed by one
// refresh a short while later, however many changes came in that while (a copy of many files
// is one refresh, not one per file).

#include <functional>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/timer.h"

namespace qb::sharing {

class FolderFollower {
public:
    // Changes that come within this long of the first are one refresh.
    static constexpr int settleMs = 150;

    FolderFollower(platform::FileSystem& files, platform::TimerFactory& timers,
                   std::function<void()> refresh);

    // Follows folder from now on (the one followed before is let go); the same folder again
    // changes nothing.
    void follow(const std::string& folder);
    const std::string& folder() const { return folder_; }
    // Whether the system tells this folder's changes.
    bool watching() const { return watch_ != nullptr; }

private:
    platform::FileSystem& files_;
    std::function<void()> refresh_;
    std::unique_ptr<platform::Timer> settle_;
    std::unique_ptr<platform::FolderWatch> watch_;
    std::string folder_;
    bool started_ = false;
};

}  // namespace qb::sharing
