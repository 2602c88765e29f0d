#include "sharing/listing.h"

#include <utility>

#include "core/bounds.h"
#include "core/dispatcher.h"
#include "core/int16.h"
#include "core/wire.h"
#include "sharing/filenames.h"

namespace qb::sharing {

Listing::Listing(core::Context& ctx)
    : ctx_(ctx),
      shareFollower_(ctx.services.files, ctx.services.timers, [this] { refreshSharedFiles(); }) {
    auto& d = *ctx_.dispatcher;
    d.handle("requestDir", [this](int s, std::string) { answerDirRequest(s); });
    d.handle("showFiles", [this](int s, std::string r) { showHostFiles(s, std::move(r)); });
    // The window may move the folders itself; the lists follow every change.
    ctx_.form.Dir1.onChange([this](const std::string&) { refreshDownloadFiles(); });
    ctx_.form.Dir2.onChange([this](const std::string&) { refreshSharedFiles(); });
}

bool Listing::setDownloadFolder(const std::string& path) {
    if (!ctx_.services.files.folderExists(path)) return false;
    if (ctx_.form.Dir1.get() == path) refreshDownloadFiles();
    ctx_.form.Dir1 = path;
    return true;
}

bool Listing::setShareFolder(const std::string& path) {
    if (!ctx_.services.files.folderExists(path)) return false;
    if (ctx_.form.Dir2.get() == path) refreshSharedFiles();
    ctx_.form.Dir2 = path;
    return true;
}

void Listing::fill(core::ListBox& list, const std::vector<std::string>& names) {
    // A refresh keeps the user's pick when that file is still there.
    const std::string picked = list.selectedText();
    const bool hadPick = list.selected() >= 0;
    list.clear();
    for (const auto& n : names) list.add(n);
    if (!hadPick) return;
    for (int i = 0; i < list.count(); ++i) {
        if (list.item(i) == picked) {
            list.select(i);
            return;
        }
    }
}

void Listing::downloadEnded() {
    if (!refreshTimer_) {
        refreshTimer_ = ctx_.services.timers.createTimer();
        refreshTimer_->onTimeout = [this] { catchUp(); };
    }
    if (refreshTimer_->isActive()) {
        refreshDue_ = true;
        return;
    }
    refreshBoth();
}

void Listing::catchUp() {
    if (std::exchange(refreshDue_, false)) refreshBoth();
}

void Listing::refreshBoth() {
    refreshDownloadFiles();
    refreshSharedFiles();
    refreshTimer_->start(refreshAfterDownloadMs);
}

void Listing::refreshDownloadFiles() {
    fill(ctx_.form.File1, ctx_.services.files.listFiles(ctx_.form.Dir1.get()));
}

std::vector<std::string> Listing::readSharedFiles() {
    std::vector<std::string> files;
    for (auto& disk : ctx_.services.files.listFiles(ctx_.form.Dir2.get())) {
        // A name a peer could not ask for again, or one of the program's own files. Names are
        // UTF-8 on disk, in the node and on the lane; one that is not could not be asked for.
        if (!isPlainFileName(disk) || isOwnFileName(disk, ctx_.st.programFile) ||
            core::validUtf8(disk) != disk)
            continue;
        files.push_back(std::move(disk));
    }
    return files;
}

std::optional<std::string> Listing::sharedPath(const std::string& name) {
    catchUp();
    // The folder is not read again for a request: a peer asking many times would hold the
    // node up for as long as a large folder takes to read, each time.
    for (const auto& f : ctx_.form.File2.items())
        if (f == name) return pathInFolder(ctx_.form.Dir2.get(), f);
    return std::nullopt;
}

bool Listing::offeredTo(int slot, const std::string& name) const {
    return ctx_.transport.laneOut(slot) || ctx_.st.codePage.holds(name);
}

bool Listing::offeredTo(int slot, std::size_t index) const {
    return ctx_.transport.laneOut(slot) || (index < shared_.size() && shared_[index].held);
}

void Listing::refreshSharedFiles() {
    shareFollower_.follow(ctx_.form.Dir2.get());
    const std::vector<std::string> names = readSharedFiles();
    fill(ctx_.form.File2, names);
    fill(ctx_.form.File3, names);
    shared_.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        core::foldCase(names[i], shared_[i].folded);
        // A plain peer sees the names in the code page: one it cannot hold is not offered to
        // it, as it could never be asked for.
        shared_[i].held = ctx_.st.codePage.holds(names[i]);
    }
}

std::optional<int> Listing::findSelectedSlot() {
    auto& st = ctx_.st;
    const core::TreeEntry* sel = ctx_.form.tvwConnects.selected();
    if (!sel) return std::nullopt;
    for (int k = 0; k < st.slotCount; ++k) {
        st.loadSlotRecord(k);
        if (st.curName != sel->text) continue;
        const auto slot = core::parseStrict16(st.curSlot);
        if (!slot || *slot < 1 || *slot > st.slotCount) return std::nullopt;
        return slot;
    }
    return std::nullopt;
}

void Listing::Command1_Click() {
    ctx_.form.lstFiles.clear();
    const auto slot = findSelectedSlot();
    if (!slot || !ctx_.transport.sendToSlot(*slot, "requestDir,null")) {
        ctx_.view.messageBox(
            "You must first select who you want to get directory from in Connections/Chat "
            "window.");
    }
}

void Listing::answerDirRequest(int slot) {
    if (!sharing()) {
        ctx_.transport.sendToSlot(slot, "print,Directory Search denied.");
        return;
    }
    catchUp();
    std::vector<std::string> names, leftOut;
    const auto& shared = ctx_.form.File2.items();
    for (std::size_t i = 0; i < shared.size(); ++i)
        (offeredTo(slot, i) ? names : leftOut).push_back(shared[i]);
    if (!leftOut.empty()) ctx_.view.sayNotOfferedTo(slot, leftOut);
    if (names.empty()) return;
    std::string text = "showFiles," + core::dec(core::checked16(static_cast<long>(names.size())));
    for (const auto& n : names) text += "," + n;
    ctx_.transport.sendToSlot(slot, text);
}

void Listing::showHostFiles(int slot, std::string rest) {
    auto& errors = ctx_.boxes();
    std::string count;
    if (!core::cutString(count, rest, errors)) return;
    const auto n = core::parseLeading16(count);
    if (!n) return;
    // The names go in only when the whole listing reads: a count beyond the names that follow
    // is no listing. They are cut from a moving start, not off the front of the text, which
    // would move all that follows once per name.
    std::vector<std::string> names;
    std::size_t at = 0;
    for (int i = 1; i < *n; ++i) {
        const auto comma = rest.find(',', at);
        if (comma == std::string::npos) {
            rest.erase(0, at);
            std::string name;
            core::cutString(name, rest, errors);  // its boxes, with the text that is left
            return;
        }
        // Past the bound the names are read, to know the listing whole, but not kept.
        if (i <= core::listedRowsMax) names.push_back(rest.substr(at, comma - at));
        at = comma + 1;
    }
    if (*n <= core::listedRowsMax) {
        names.push_back(rest.substr(at));
    } else {
        core::refuse(ctx_, slot, core::Refusal::ManyFiles,
                     "listed more than " + std::to_string(core::listedRowsMax) +
                         " files; the rest were ignored.");
    }
    auto& list = ctx_.form.lstFiles;
    for (auto& name : names) list.add(std::move(name));
    list.select(0);
}

}  // namespace qb::sharing
