#include "sharing/listing.h"

#include <algorithm>
#include <utility>

#include "core/bounds.h"
#include "core/dispatcher.h"
#include "core/filenames.h"
#include "core/int16.h"
#include "core/wire.h"

namespace qb::sharing {

Listing::Listing(core::Context& ctx, core::Dispatcher& d)
    : ctx_(ctx),
      shareFollower_(ctx.services.files, ctx.services.timers, [this] { refreshSharedFiles(); }) {
    d.handle("requestDir", [this](int s, std::string) { answerDirRequest(s); });
    d.handle("showFiles", [this](int s, std::string r) { showHostFiles(s, std::move(r)); });
    d.handle("listingFacts", [this](int s, std::string r) { listingFacts(s, std::move(r)); });
    d.handle("refusedListing", [this](int s, std::string) { refusedListing(s); });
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
        if (!core::isPlainFileName(disk) || core::isOwnFileName(disk, ctx_.st.programFile) ||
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
        if (f == name) return core::pathInFolder(ctx_.form.Dir2.get(), f);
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
    auto& form = ctx_.form;
    form.lstFiles.clear();
    form.lstFilesFacts.clear();
    rowsFrom_.clear();
    lastRows_ = 0;
    waiting_ = {};
    const auto slot = findSelectedSlot();
    if (!slot || !ctx_.transport.sendToSlot(*slot, "requestDir,null")) {
        form.lblFilesFrom = std::string();
        ctx_.view.messageBox(
            "You must first select who you want to get directory from in Connections/Chat "
            "window.");
        return;
    }
    // Only the lane tells that a listing will not come (no files, no sharing): from a plain
    // peer the heading does not claim to wait.
    if (!ctx_.transport.laneOut(*slot)) {
        form.lblFilesFrom = "Asked " + peerName(*slot) + " for the files it shares.";
        return;
    }
    waiting_ = {*slot, ctx_.transport.connection(*slot)};
    form.lblFilesFrom = "Asking " + peerName(*slot) + " for the files it shares...";
}

std::string Listing::peerName(int slot) {
    ctx_.st.loadSlotRecord(slot - 1);
    return ctx_.st.curName;
}

std::optional<int> Listing::listedBy(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= rowsFrom_.size()) return std::nullopt;
    const From& from = rowsFrom_[static_cast<std::size_t>(row)];
    if (ctx_.st.slotState(from.slot) == platform::kStateClosed ||
        ctx_.transport.connection(from.slot) != from.connection)
        return std::nullopt;
    return from.slot;
}

void Listing::stopWaiting(int slot, const std::string& heading) {
    if (waiting_.slot != slot || waiting_.connection != ctx_.transport.connection(slot)) return;
    waiting_ = {};
    ctx_.form.lblFilesFrom = heading;
}

void Listing::refusedListing(int slot) {
    stopWaiting(slot, peerName(slot) + " does not share its files (Directory Search denied.)");
}

void Listing::answerDirRequest(int slot) {
    if (!sharing()) {
        ctx_.transport.sendToSlot(slot, "print,Directory Search denied.");
        // On the lane the refusal is said once more in a word the peer's listing can end on.
        if (ctx_.transport.laneOut(slot)) ctx_.transport.sendToSlot(slot, "refusedListing,null");
        return;
    }
    catchUp();
    std::vector<std::string> names, leftOut;
    const auto& shared = ctx_.form.File2.items();
    for (std::size_t i = 0; i < shared.size(); ++i)
        (offeredTo(slot, i) ? names : leftOut).push_back(shared[i]);
    if (!leftOut.empty()) ctx_.view.sayNotOfferedTo(slot, leftOut);
    if (!names.empty()) {
        std::string text =
            "showFiles," + core::dec(core::checked16(static_cast<long>(names.size())));
        for (const auto& n : names) text += "," + n;
        if (!ctx_.transport.sendToSlot(slot, text)) return;
    }
    if (ctx_.transport.laneOut(slot)) sendFacts(slot, names);
}

void Listing::sendFacts(int slot, const std::vector<std::string>& names) {
    // No names: the share is empty, which the plain wire answers with silence.
    std::string text = "listingFacts," + std::to_string(names.size());
    const std::string& folder = ctx_.form.Dir2.get();
    for (const auto& n : names) {
        const auto path = core::pathInFolder(folder, n);
        const auto facts = path ? ctx_.services.files.fileFacts(*path) : std::nullopt;
        text += ",";
        if (facts) text += std::to_string(facts->bytes);
        text += ",";
        // A time before 1970 is no time the field can carry: unknown.
        if (facts && facts->modifiedSecs && *facts->modifiedSecs >= 0)
            text += std::to_string(*facts->modifiedSecs);
    }
    ctx_.transport.sendToSlot(slot, text);
}

namespace {

// A field of listingFacts: empty (unknown) or a decimal number of at most 18 digits, so that
// it fits a signed 64-bit number; false for anything else.
bool factField(std::string_view f) {
    if (f.size() > 18) return false;
    return std::all_of(f.begin(), f.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void Listing::listingFacts(int slot, std::string rest) {
    const auto comma = rest.find(',');
    const std::string_view count(rest.data(), std::min(comma, rest.size()));
    if (count.empty() || !factField(count)) return;
    const std::size_t n = std::stoull(std::string(count));
    const std::string name = peerName(slot);
    if (n == 0) {
        stopWaiting(slot, name + " shares no files: its share folder is empty.");
        return;
    }
    // The facts belong to the listing this connection sent last, name for name; a count
    // that is not that listing's is no account of it.
    const bool ours = lastRows_ > 0 && lastFrom_.slot == slot &&
                      lastFrom_.connection == ctx_.transport.connection(slot);
    if (!ours || n != lastCount_ || comma == std::string::npos) return;
    std::vector<std::string> facts;
    std::size_t at = comma + 1;
    for (std::size_t i = 0; i < n; ++i) {
        const auto sizeEnd = rest.find(',', at);
        if (sizeEnd == std::string::npos) return;
        const auto timeEnd = std::min(rest.find(',', sizeEnd + 1), rest.size());
        const std::string_view size(rest.data() + at, sizeEnd - at);
        const std::string_view time(rest.data() + sizeEnd + 1, timeEnd - sizeEnd - 1);
        if (!factField(size) || !factField(time)) return;
        if (i < lastRows_) facts.push_back(std::string(size) + "\t" + std::string(time));
        at = timeEnd + 1;
        if (timeEnd == rest.size() && i + 1 < n) return;
    }
    if (at <= rest.size()) return;  // fields beyond the count
    auto& list = ctx_.form.lstFilesFacts;
    for (std::size_t i = 0; i < facts.size(); ++i)
        list.set(static_cast<int>(lastFirstRow_ + i), std::move(facts[i]));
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
        core::tellOverstep(ctx_, slot, core::Overstep::ManyFiles,
                           "listed more than " + std::to_string(core::listedRowsMax) +
                               " files; the rest were ignored.");
    }
    auto& list = ctx_.form.lstFiles;
    auto& facts = ctx_.form.lstFilesFacts;
    // One entry of facts per row, whatever else has put rows there.
    while (facts.count() < list.count()) facts.add({});
    while (facts.count() > list.count()) facts.remove(facts.count() - 1);
    rowsFrom_.resize(static_cast<std::size_t>(list.count()));
    const From from{slot, ctx_.transport.connection(slot)};
    lastFrom_ = from;
    lastFirstRow_ = static_cast<std::size_t>(list.count());
    lastRows_ = names.size();
    lastCount_ = *n > 0 ? static_cast<std::size_t>(*n) : 0;
    for (auto& name : names) {
        // The facts first: a row shown is never without its entry there.
        facts.add({});
        rowsFrom_.push_back(from);
        list.add(std::move(name));
    }
    list.select(0);
    const std::string heading =
        "Files shared by " + peerName(slot) + "; double-click one to download it.";
    stopWaiting(slot, heading);
    ctx_.form.lblFilesFrom = heading;
}

}  // namespace qb::sharing
