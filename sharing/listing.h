#pragma once
// The share folder and the download folder with their file lists, the share option, and the
// listing exchange by which a user looks into a peer's share folder.

#include <optional>
#include <string>
#include <vector>

#include "core/context.h"

namespace qb::sharing {

class Listing {
public:
    explicit Listing(core::Context& ctx);

    // Points Dir1 (Dir2) at path and reads its files again, even when the path is the same.
    // False, and nothing changes, when path is no folder.
    bool setDownloadFolder(const std::string& path);
    bool setShareFolder(const std::string& path);
    // File1 from the download folder; File2 and File3 from the share folder.
    void refreshDownloadFiles();
    void refreshSharedFiles();
    // "Share files" is selected.
    bool sharing() const { return ctx_.form.optShare.get() == 0; }

    // The slot of the direct connection whose name is the selected tree entry's text.
    std::optional<int> findSelectedSlot();

    // "Show Hosts Files".
    void Command1_Click();
    void answerDirRequest(int slot);
    void showHostFiles(int slot, std::string rest);

private:
    void fill(core::ListBox& list, const std::vector<std::string>& names);

    core::Context& ctx_;
};

}  // namespace qb::sharing
