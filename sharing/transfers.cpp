#include "sharing/transfers.h"

#include <algorithm>
#include <utility>

#include "core/bounds.h"
#include "core/connections.h"
#include "core/dispatcher.h"
#include "core/filenames.h"
#include "core/int16.h"
#include "core/lane.h"
#include "core/transport.h"
#include "core/wire.h"
#include "sharing/listing.h"
#include "sharing/transferfields.h"

namespace qb::sharing {

using core::dec;
using Shown = TransferRecord::Direction;

Transfers::Transfers(core::Context& ctx, core::Dispatcher& d, core::Connections& connections,
                     Listing& listing)
    : ctx_(ctx), listing_(listing) {
    connections.onSlotClosed([this](int s, const std::string& why) { slotClosed(s, why); });
    d.handle("requestFile", [this](int s, std::string r) { requestFile(s, r); });
    d.handle("makeFile", [this](int s, std::string r) { makeFile(s, std::move(r)); });
    d.handle("setupFile", [this](int s, std::string r) { setupFile(s, std::move(r)); });
    d.handle("uploadingFile", [this](int s, std::string r) { uploadingFile(s, r); });
    d.handle("sendFile", [this](int s, std::string r) { sendFile(s, r); });
    d.handleBytes("moreFile", [this](int s, std::string_view r) { moreFile(s, r); });
    d.handle("fileDone", [this](int s, std::string r) { fileDone(s, r); });
    d.handle("resumeFile", [this](int s, std::string r) { resumeFile(s, std::move(r)); });
    d.handle("resumeFrom", [this](int s, std::string r) { resumeFrom(s, std::move(r)); });
    d.handle("refusedFile", [this](int s, std::string r) { refusedFile(s, std::move(r)); });
    ctx_.transport.onStreamEnded([this](int) { serveWaitingSoon(); });
    asks_.onWaitingDropped = [this](int s, WaitingRequest& r) {
        refuse(s, r.name, fields::notFound, fields::refusal::busy);
        rows_.fail(r.record, "the node held too many waiting requests");
    };
}

void Transfers::cancel(int record) {
    const TransferRecord* shown = rows_.find(record);
    if (!shown || shown->ended()) return;
    bool open = false;
    for (int f = core::fileNumberMin; f <= core::fileNumberMax && !open; ++f) {
        OpenFile& file = table_[f];
        if (file.role == Role::None || file.record != record) continue;
        open = true;
        const int s = file.slot;
        const std::string name = file.name;
        const bool receiving = file.role == Role::Receiving;
        file.record = 0;  // its end is a cancel, not a failure
        release(f);
        ctx_.transport.sendToSlot(s, receiving ? "print,I cancelled the download of " + name + "."
                                               : "print,I cancelled sending " + name + ".");
    }
    // A request or offer still waiting is forgotten; a row that nothing drives any more ends.
    if (!open) unanswered_.forgetRow(record);
    // A part kept to continue this download is not wanted any more.
    if (shown->direction == Shown::Download) {
        const auto part = heldPart(shown->slot, shown->name);
        if (part != held_.end()) held_.drop(part);
    }
    rows_.cancel(record);
}

void Transfers::cmdRequestFile_Click() {
    const auto slot = listing_.findSelectedSlot();
    const auto& list = ctx_.form.lstFiles;
    const std::string name = list.selectedText();
    if (!slot || list.selected() < 0) {
        ctx_.view.messageBox("There was an error while trying to download file.");
        return;
    }
    requestFrom(*slot, name);
}

void Transfers::lstFiles_DblClick(int row) {
    auto& list = ctx_.form.lstFiles;
    if (row < 0 || row >= list.count()) return;
    list.select(row);
    if (const auto slot = listing_.listedBy(row)) {
        requestFrom(*slot, list.item(row));
        return;
    }
    cmdRequestFile_Click();
}

void Transfers::requestFrom(int slot, const std::string& name) {
    // The download folder's list is what the user sees of it: its files, and no link that
    // leads out of it.
    const auto& here = ctx_.form.File1.items();
    if (core::isOwnFileName(name, ctx_.st.programFile) ||
        std::find(here.begin(), here.end(), name) == here.end()) {
        requestFile(slot, name, false);
        return;
    }
    // Asked again for a file the download folder has: the user says what becomes of it. The
    // answer comes later; by then the slot may hold another peer, who is not asked.
    const std::string peer = peerOf(slot);
    ctx_.view.replaceQuestion(
        name +
            " is already in the download folder. Replace it with the one from the peer, "
            "keep both (the new one under a free name), or cancel?",
        [this, s = slot, name, peer](platform::ReplaceAnswer a) {
            if (a == platform::ReplaceAnswer::Cancel) return;
            if (peerOf(s) != peer) {
                ctx_.view.messageBox("There was an error while trying to download file.");
                return;
            }
            requestFile(s, name, a == platform::ReplaceAnswer::KeepBoth);
        });
}

void Transfers::requestFile(int s, const std::string& name, bool keepBoth) {
    if (!askFor(s, name)) {
        ctx_.view.messageBox("There was an error while trying to download file.");
        return;
    }
    // A name that is no plain file name can never be created here, so nothing waits for it.
    if (core::isPlainFileName(name)) {
        auto& ask = unanswered_.add(s, name, Direction::In, ctx_.transport.lastSent(s));
        ask.keepBoth = keepBoth;
        ask.record = rows_.waiting(s, name, Shown::Download);
    }
    rows_.log("File " + name + "requested...");
}

void Transfers::cmdUpload_Click() {
    auto& st = ctx_.st;
    const core::TreeEntry* sel = ctx_.form.tvwConnects.selected();
    int slot = 0;
    for (int k = 0; sel && k < st.slotCount; ++k) {
        st.loadSlotRecord(k);
        if (st.curName + st.curIP != sel->key) continue;
        slot = core::parseStrict16(st.curSlot).value_or(0);
        break;
    }
    const auto& list = ctx_.form.File3;
    const std::string name = list.selectedText();
    // A plain peer would ask for the file back by a name the code page turned into "?".
    if (slot >= 1 && slot <= st.slotCount && list.selected() >= 0 &&
        !listing_.offeredTo(slot, name)) {
        ctx_.view.messageBox("Quinbarrow cannot upload " + name + " to " + sel->text +
                             ": that node speaks only the plain wire, whose " + st.codePage.name() +
                             " code page cannot hold the name.");
        return;
    }
    if (slot < 1 || slot > st.slotCount || list.selected() < 0 ||
        !ctx_.transport.sendToSlot(slot, "uploadingFile," + name)) {
        ctx_.view.messageBox("You must first select who to upload to inConnections/Chat window.");
        return;
    }
    auto& ask = unanswered_.add(slot, name, Direction::Out, ctx_.transport.lastSent(slot));
    ask.record = rows_.waiting(slot, name, Shown::Upload);
}

void Transfers::uploadingFile(int s, const std::string& name) {
    auto& form = ctx_.form;
    // Longer than any file name: not a file it could send, and not echoed back.
    if (!core::fileNameFits(ctx_, s, name)) return;
    if (form.ChkUpload.get() == 0) {
        ctx_.transport.sendToSlot(s, "print,Uploading not permited.");
        return;
    }
    const bool asked = ctx_.transport.sendToSlot(s, "requestFile," + name);
    // A name that is no plain file name can never be created here, so nothing waits for it.
    if (core::isPlainFileName(name)) {
        auto& ask =
            unanswered_.add(s, name, Direction::In, asked ? ctx_.transport.lastSent(s) : 0, true);
        ask.record = rows_.waiting(s, name, Shown::Download);
    }
    ctx_.st.loadSlotRecord(s - 1);
    // Logged whenever "Log Transfers" is ticked, logging on or not.
    if (form.ChkTransfers.get() != 0)
        form.lstLogging.add(name + " is being uploaded from " + ctx_.st.curName);
}

void Transfers::requestFile(int s, const std::string& name) {
    if (!core::isPlainFileName(name) || !core::fileNameFits(ctx_, s, name)) {
        refuse(s, name, fields::notFound, fields::refusal::missing);
        return;
    }
    // A file this node offered is served with sharing off as well, but like any other only
    // while the share folder's listing holds it.
    const auto offered = unanswered_.take(s, name, Direction::Out);
    if (!offered && !listing_.sharing()) {
        refuse(s, name, fields::denied, fields::refusal::denied);
        return;
    }
    const int record = offered ? offered->record : 0;
    // The upload box stands under the share folder, but the peer keeps what it is sent in
    // its download folder: the user would look for it in the wrong place.
    if (offered) {
        ctx_.st.loadSlotRecord(s - 1);
        rows_.tell(ctx_.st.curName + " takes " + name +
                   ": an upload is saved in the download folder of the node it goes to, not in "
                   "its share folder.");
    }
    const std::size_t waiting = asks_.waiting(s);
    // A peer holding its share of the numbers is served as its transfers end; so are its
    // later requests, behind the ones that wait.
    if (table_.heldBy(s) < core::peerFileNumbersMax && waiting == 0)
        return serveRequest(s, name, record, asks_.takeClaim(s, name));
    if (waiting < waitingRequestsPerSlotMax) {
        if (asks_.wait(s, {name, record, asks_.takeClaim(s, name)})) return;
        core::tellOverstep(ctx_, s, core::Overstep::HeldAsks,
                           "holds the most of what the node keeps for waiting requests; its next "
                           "request was refused.");
    } else {
        // As many wait as may: refused as when the numbers are all taken.
        core::tellOverstep(
            ctx_, s, core::Overstep::FileNumbers,
            "has " + std::to_string(waitingRequestsPerSlotMax) +
                " requests waiting for its file numbers already; its next request was "
                "refused.");
    }
    refuse(s, name, fields::notFound, fields::refusal::busy);
    int taken = record;
    rows_.fail(taken, "too many others are waiting on that connection");
}

void Transfers::serveRequest(int s, const std::string& name, int record,
                             const std::optional<ResumeClaim>& claim) {
    rows_.handoff() = record;
    announce(s, name, listing_.sharedPath(name), claim);
    // Not taken up by an open file: it could not be served.
    rows_.fail(rows_.handoff(), "the file could not be opened for sending");
}

void Transfers::serveWaitingSoon() {
    if (asks_.waitingSlots().empty()) return;
    if (!waitingTimer_) {
        waitingTimer_ = ctx_.services.timers.createTimer();
        waitingTimer_->onTimeout = [this] { serveWaiting(); };
    }
    waitingTimer_->start(0);
}

void Transfers::serveWaiting() {
    // A slot whose first waiting request cannot go yet keeps the rest of its requests behind
    // it; serving one slot's request changes no other slot's share.
    const std::set<int>& waiting = asks_.waitingSlots();
    const std::vector<int> slots(waiting.begin(), waiting.end());
    for (const int s : slots) {
        while (asks_.waiting(s) > 0 && table_.heldBy(s) < core::peerFileNumbersMax) {
            WaitingRequest q = asks_.takeWaiting(s);
            if (q.record == 0 && !listing_.sharing()) {
                refuse(s, q.name, fields::denied, fields::refusal::denied);
            } else {
                serveRequest(s, q.name, q.record, q.claim);
            }
        }
    }
}

bool Transfers::refuse(int s, const std::string& name, const std::string& notice,
                       std::string_view why) {
    if (!ctx_.transport.sendToSlot(s, notice)) return false;
    // A name the peer could not have asked for (no plain file name, too long) is no row of
    // its own, and is not echoed back.
    if (ctx_.transport.laneOut(s) && core::isPlainFileName(name) &&
        core::fileNameFits(ctx_, s, name))
        ctx_.transport.sendToSlot(s, "refusedFile," + std::string(why) + "," + name);
    return true;
}

void Transfers::refusedFile(int s, std::string rest) {
    // The lane's own word: one that does not read is dropped without the plain wire's boxes.
    const auto comma = rest.find(',');
    if (comma == std::string::npos) return;
    const std::string why = rest.substr(0, comma);
    auto ask = unanswered_.take(s, rest.substr(comma + 1), Direction::In);
    if (!ask) return;
    rows_.fail(ask->record,
               why == fields::refusal::denied ? "refused by the peer: it shares no files"
               : why == fields::refusal::busy ? "refused by the peer: too many requests wait there"
               : why == fields::refusal::missing
                   ? "refused by the peer: it has no such file, or has it open"
                   : "refused by the peer");
}

bool Transfers::peerMayTakeNumber(int s) {
    if (table_.heldBy(s) < core::peerFileNumbersMax) return true;
    core::tellOverstep(ctx_, s, core::Overstep::FileNumbers,
                       "holds " + std::to_string(core::peerFileNumbersMax) +
                           " file numbers already; its next transfer was refused.");
    return false;
}

Transfers::Announce Transfers::sendClip(int s) {
    return announce(s, std::string(core::clipFileName), clip_.path());
}

void Transfers::awaitPeer(int f, int waitMs) {
    OpenFile& file = table_[f];
    // Armed again at every chunk: the timer and what it does are made once per file number.
    if (!file.wait) {
        file.wait = ctx_.services.timers.createTimer();
        file.wait->onTimeout = [this, f] {
            OpenFile& stalled = table_[f];
            const bool receiving = stalled.role == Role::Receiving;
            const std::string name = stalled.name;
            failFile(f, receiving       ? "nothing came from the sender for too long"
                        : stalled.setUp ? "the receiver did not answer for too long"
                                        : "the receiver never took it");
            keepPart(f);
            release(f);
            if (receiving) {
                ctx_.view.messageBox("Quinbarrow gave up downloading " + name +
                                         ": nothing came from the sender for two minutes.",
                                     platform::BoxOrigin::Network);
            }
        };
    }
    file.wait->start(waitMs);
}

void Transfers::release(int f) {
    OpenFile& file = table_[f];
    // A number has come free: a request that waited for it goes once this handler is done.
    if (file.role != Role::None) serveWaitingSoon();
    // Every way to an end names its reason first; this one is for a way that does not.
    failFile(f, "it ended");
    // A file that ends before it was read to its end: its chunks waiting in the node are not
    // sent.
    if (file.role == Role::Sending && file.reader) ctx_.transport.dropStream(file.slot, f);
    table_.clear(f);
}

void Transfers::slotClosed(int slot) { slotClosed(slot, "the connection closed"); }

void Transfers::slotClosed(int slot, const std::string& reason) {
    for (int f = core::fileNumberMin; f <= core::fileNumberMax; ++f) {
        if (table_[f].role == Role::None || table_[f].slot != slot) continue;
        failFile(f, reason);
        keepPart(f);
        release(f);
    }
    held_.slotClosed(slot);
    unanswered_.slotClosed(slot, reason);
    for (WaitingRequest& q : asks_.dropSlot(slot)) rows_.fail(q.record, reason);
}

int Transfers::openFileCount() const {
    const auto saving = std::count_if(saving_.begin(), saving_.end(),
                                      [](const std::unique_ptr<Saving>& w) { return !w->ended; });
    return table_.openCount() + static_cast<int>(saving);
}

}  // namespace qb::sharing
