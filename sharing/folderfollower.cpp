/*
 * Watches one folder at a time and turns its change notices into delayed calls of refresh.
 */
#include "sharing/folderfollower.h"

#include <utility>

namespace qb::sharing {

FolderFollower::FolderFollower(platform::FileSystem& files, platform::TimerFactory& timers,
                               std::function<void()> refresh)
    : files_(files), refresh_(std::move(refresh)), settle_(timers.createTimer()) {
    settle_->onTimeout = [this] { refresh_(); };
}

void FolderFollower::follow(const std::string& folder) {
    if (started_ && folder == folder_) return;
    started_ = true;
    folder_ = folder;
    // Drops a refresh still due for the folder before.
    settle_->stop();
    watch_ = folder.empty() ? nullptr : files_.watchFolder(folder);
    if (!watch_) return;
    watch_->onChange = [this] {
        // A running timer is not restarted, so steady changes cannot keep putting the refresh off.
        if (!settle_->isActive()) settle_->start(settleMs);
    };
}

}  // namespace qb::sharing
