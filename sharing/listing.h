#pragma once
// The share folder and the download folder with their file lists, the share option, and the
// listing exchange by which a user looks into a peer's share folder.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "sharing/folderfollower.h"

namespace qb::core {
class Dispatcher;
}

namespace qb::sharing {

// A file of the share folder as peers see it: the name it goes by on the wire, and the name
// of the file on disk.
class Listing {
public:
    Listing(core::Context& ctx, core::Dispatcher& dispatcher);

    // Points Dir1 (Dir2) at path and reads its files again, even when the path is the same.
    // False, and nothing changes, when path is no folder.
    bool setDownloadFolder(const std::string& path);
    bool setShareFolder(const std::string& path);
    // File1 from the download folder; File2 and File3 from the share folder.
    void refreshDownloadFiles();
    void refreshSharedFiles();
    // A download has ended, saved or not: both refreshed now, or, while
    // downloads keep finishing, once more at most every refreshAfterDownloadMs. Reading a
    // folder costs as much as it holds files, so many small downloads refreshing after each
    // would cost as much as the square of their number.
    // What peers are shown and served is never behind the folders: the refresh a download
    // left due is made before a listing, a search answer or a request is served.
    void downloadEnded();
    void catchUp();
    static constexpr int refreshAfterDownloadMs = 250;
    // The path of the file the share folder's listing holds now under name, if it does: the
    // files served are the files listed.
    std::optional<std::string> sharedPath(const std::string& name);
    // Whether the slot's peer is offered the shared file of that name: a peer on the lane is
    // offered every one, a plain peer those whose names the code page holds.
    bool offeredTo(int slot, const std::string& name) const;
    // The same for the name at index of File2.
    bool offeredTo(int slot, std::size_t index) const;
    // The name at index of File2, folded for a search that ignores case; none past its end.
    std::string_view foldedName(std::size_t index) const {
        return index < shared_.size() ? std::string_view(shared_[index].folded) : "";
    }

    // "Share files" is selected.
    bool sharing() const { return ctx_.form.optShare.get() == 0; }

    // The slot of the direct connection whose name is the selected tree entry's text.
    std::optional<int> findSelectedSlot();

    // "Show Hosts Files".
    void Command1_Click();
    void answerDirRequest(int slot);
    void showHostFiles(int slot, std::string rest);
    // Whether "Show Hosts Files" still waits for the peer's listing: nothing has come from
    // it yet, neither names nor (on the lane) word that it shares none.
    bool waitingForListing() const { return waiting_.slot != 0; }
    // The slot whose listing put the row of lstFiles there, while that connection lasts.
    std::optional<int> listedBy(int row);

private:
    // On the lane: the facts of each file named in the listing just sent, and the word that
    // a request for a listing is refused.
    void sendFacts(int slot, const std::vector<std::string>& names);
    void listingFacts(int slot, std::string rest);
    void refusedListing(int slot);
    // The peer of slot's name, for the listing's heading.
    std::string peerName(int slot);
    // The listing waited for from slot has ended, with heading as the list's heading.
    void stopWaiting(int slot, const std::string& heading);
    void fill(core::ListBox& list, const std::vector<std::string>& names);
    // What peers may see and fetch of the share folder, read from it now: its plain files (no
    // hidden ones, nothing but regular files), without the program's own.
    std::vector<std::string> readSharedFiles();

    void refreshBoth();

    // What File2's names are worked out once for, at each reading of the folder.
    struct SharedName {
        std::string folded;
        bool held = false;  // by the code page
    };
    core::Context& ctx_;
    std::vector<SharedName> shared_;
    std::unique_ptr<platform::Timer> refreshTimer_;  // runs for a while after each refresh
    bool refreshDue_ = false;                        // a download was saved since
    // Files added to or taken from the share folder show in its lists as they come and go.
    FolderFollower shareFollower_;
    // A connection: the slot and which of its connections (the transport's count).
    struct From {
        int slot = 0;
        unsigned connection = 0;
    };
    From waiting_;                // the listing "Show Hosts Files" waits for; slot 0: none
    std::vector<From> rowsFrom_;  // per row of lstFiles
    // The rows the latest listing added, for the facts that follow it on the lane.
    From lastFrom_;
    std::size_t lastFirstRow_ = 0, lastRows_ = 0;
    std::size_t lastCount_ = 0;  // the names it said it holds
};

}  // namespace qb::sharing
