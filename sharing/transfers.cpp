#include "sharing/transfers.h"

#include <algorithm>

#include "core/bounds.h"
#include "core/dispatcher.h"
#include "core/int16.h"
#include "core/lane.h"
#include "core/transport.h"
#include "core/wire.h"
#include "sharing/filenames.h"
#include "sharing/listing.h"

namespace qb::sharing {

using core::dec;
using Direction = PendingTransfer::Direction;
using Shown = TransferRecord::Direction;

namespace {

const std::string notFound = "print,File not found or currenty open. Refresh directory.";

// "moreFile," and the receiver's number and its comma, before a chunk in its frame.
constexpr std::size_t chunkHeadBytesMax = 16;

bool isFileNumber(int f) { return f >= core::fileNumberMin && f <= core::fileNumberMax; }

// A number field of the exchange: its leading decimal number, when that names a file number.
// Anything else (no number, beyond 16 bits, outside 2..202) cannot be one of ours or the
// peer's, and drops the message.
// A size on the lane: decimal digits; none for an empty or malformed field.
std::optional<std::uint64_t> parseSize(std::string_view field) {
    if (field.empty() || field.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

std::optional<int> fileNumberField(std::string_view field) {
    const auto v = core::parseLeading16(field);
    if (!v || !isFileNumber(*v)) return std::nullopt;
    return v;
}

}  // namespace

Transfers::Transfers(core::Context& ctx, Listing& listing) : ctx_(ctx), listing_(listing) {
    auto& d = *ctx_.dispatcher;
    d.handle("requestFile", [this](int s, std::string r) { requestFile(s, r); });
    d.handle("makeFile", [this](int s, std::string r) { makeFile(s, std::move(r)); });
    d.handle("setupFile", [this](int s, std::string r) { setupFile(s, std::move(r)); });
    d.handle("uploadingFile", [this](int s, std::string r) { uploadingFile(s, r); });
    d.handle("sendFile", [this](int s, std::string r) { sendFile(s, r); });
    d.handle("moreFile", [this](int s, std::string r) { moreFile(s, std::move(r)); });
    d.handle("fileDone", [this](int s, std::string r) { fileDone(s, r); });
    d.handle("resumeFile", [this](int s, std::string r) { resumeFile(s, std::move(r)); });
    d.handle("resumeFrom", [this](int s, std::string r) { resumeFrom(s, std::move(r)); });
    ctx_.transport.onStreamEnded([this](int) { serveQueuedSoon(); });
    asks_.onWaitingDropped = [this](int s, WaitingRequest& r) {
        ctx_.transport.sendToSlot(s, notFound);
        failRecord(r.record, "the node held too many waiting requests");
    };
}

void Transfers::logTransfer(const std::string& text) {
    ctx_.view.addLogLine(ctx_.form.ChkTransfers, text);
}

void Transfers::tell(const std::string& line) {
    ctx_.view.plainTranscriptLine(line);
    logTransfer(line);
}

// --- The records the user watches --------------------------------------------------------

int Transfers::waitingRecord(int s, const std::string& name, Shown d) {
    if (!records_) return 0;
    ctx_.st.loadSlotRecord(s - 1);
    return records_->begin(name, ctx_.st.curName, d, name == clipFileName, s,
                           TransferRecord::State::Waiting);
}

int Transfers::openRecord(int s, const std::string& name, Shown d) {
    const int waited = std::exchange(handoff_, 0);
    if (!records_) return 0;
    if (waited != 0 && records_->find(waited)) {
        records_->run(waited);
        return waited;
    }
    ctx_.st.loadSlotRecord(s - 1);
    return records_->begin(name, ctx_.st.curName, d, name == clipFileName, s,
                           TransferRecord::State::Running);
}

void Transfers::failRecord(int& record, const std::string& reason) {
    const int id = std::exchange(record, 0);
    if (!records_ || id == 0) return;
    records_->fail(id, reason);
    if (const TransferRecord* r = records_->find(id)) tell(TransferRecords::endLine(*r));
}

void Transfers::cancel(int record) {
    const TransferRecord* shown = records_ ? records_->find(record) : nullptr;
    if (!shown || shown->ended()) return;
    bool open = false;
    for (int f = core::fileNumberMin; f <= core::fileNumberMax && !open; ++f) {
        OpenFile& file = files_[f];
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
    if (!open)
        std::erase_if(pending_, [record](const PendingTransfer& p) { return p.record == record; });
    // A part kept to continue this download is not wanted any more.
    if (shown->direction == Shown::Download) {
        const auto part = heldPart(shown->slot, shown->name);
        if (part != held_.end()) dropHeld(part);
    }
    records_->cancel(record);
    tell(TransferRecords::endLine(*records_->find(record)));
}

// --- The user's side ---------------------------------------------------------------------

void Transfers::cmdRequestFile_Click() {
    const auto slot = listing_.findSelectedSlot();
    const auto& list = ctx_.form.lstFiles;
    const std::string name = list.selectedText();
    if (!slot || list.selected() < 0) {
        ctx_.view.messageBox("There was an error while trying to download file.");
        return;
    }
    // The download folder's list is what the user sees of it: its files, and no link that
    // leads out of it.
    const auto& here = ctx_.form.File1.items();
    if (isOwnFileName(name, ctx_.st.programFile) ||
        std::find(here.begin(), here.end(), name) == here.end()) {
        requestFile(*slot, name, false);
        return;
    }
    // Asked again for a file the download folder has: the user says what becomes of it. The
    // answer comes later; by then the slot may hold another peer, who is not asked.
    const std::string peer = peerOf(*slot);
    ctx_.view.replaceQuestion(
        name +
            " is already in the download folder. Replace it with the one from the peer, "
            "keep both (the new one under a free name), or cancel?",
        [this, s = *slot, name, peer](platform::ReplaceAnswer a) {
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
    if (isPlainFileName(name)) {
        addPending(s, name, Direction::In, ctx_.transport.lastSent(s));
        pending_.back().keepBoth = keepBoth;
        pending_.back().record = waitingRecord(s, name, Shown::Download);
    }
    logTransfer("File " + name + "requested...");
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
    addPending(slot, name, Direction::Out, ctx_.transport.lastSent(slot));
    pending_.back().record = waitingRecord(slot, name, Shown::Upload);
}

// --- Requests and offers -----------------------------------------------------------------

void Transfers::addPending(int s, const std::string& name, Direction d,
                           core::Sender::MessageNumber ask, bool peerUpload) {
    // A peer that keeps offering files it never sends must not grow the list without end: the
    // slot's oldest wait goes first.
    const auto ofSlot = std::count_if(pending_.begin(), pending_.end(),
                                      [s](const PendingTransfer& p) { return p.slot == s; });
    if (static_cast<std::size_t>(ofSlot) >= pendingPerSlotMax) {
        const auto oldest = std::find_if(pending_.begin(), pending_.end(),
                                         [s](const PendingTransfer& p) { return p.slot == s; });
        failRecord(oldest->record, "too many others are waiting on that connection");
        pending_.erase(oldest);
    }
    pending_.push_back({s, name, d, ask, peerUpload});
}

std::optional<PendingTransfer> Transfers::takePending(int s, const std::string& name, Direction d) {
    const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const PendingTransfer& p) {
        return p.slot == s && p.direction == d && p.name == name;
    });
    if (it == pending_.end()) return std::nullopt;
    const PendingTransfer taken = *it;
    pending_.erase(it);
    // The peer answers only what it has read whole.
    ctx_.transport.answered(s, taken.ask);
    return taken;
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
    if (isPlainFileName(name)) {
        addPending(s, name, Direction::In, asked ? ctx_.transport.lastSent(s) : 0, true);
        pending_.back().record = waitingRecord(s, name, Shown::Download);
    }
    ctx_.st.loadSlotRecord(s - 1);
    // Logged whenever "Log Transfers" is ticked, logging on or not.
    if (form.ChkTransfers.get() != 0)
        form.lstLogging.add(name + " is being uploaded from " + ctx_.st.curName);
}

void Transfers::requestFile(int s, const std::string& name) {
    if (!isPlainFileName(name) || !core::fileNameFits(ctx_, s, name)) {
        ctx_.transport.sendToSlot(s, notFound);
        return;
    }
    // A file this node offered is served with sharing off as well, but like any other only
    // while the share folder's listing holds it.
    const auto offered = takePending(s, name, Direction::Out);
    if (!offered && !listing_.sharing()) {
        ctx_.transport.sendToSlot(s, "print,Directory Search denied.");
        return;
    }
    const int record = offered ? offered->record : 0;
    // The upload box stands under the share folder, but the peer keeps what it is sent in
    // its download folder: the user would look for it in the wrong place.
    if (offered) {
        ctx_.st.loadSlotRecord(s - 1);
        tell(ctx_.st.curName + " takes " + name +
             ": an upload is saved in the download folder of the node it goes to, not in its "
             "share folder.");
    }
    const std::size_t waiting = asks_.waiting(s);
    // A peer holding its share of the numbers is served as its transfers end; so are its
    // later requests, behind the ones that wait.
    if (heldBy(s) < core::peerFileNumbersMax && waiting == 0)
        return serveRequest(s, name, record, asks_.takeClaim(s, name));
    if (waiting < pendingPerSlotMax) {
        if (asks_.wait(s, {name, record, asks_.takeClaim(s, name)})) return;
        core::refuse(ctx_, s, core::Refusal::HeldAsks,
                     "holds the most of what the node keeps for waiting requests; its next "
                     "request was refused.");
    } else {
        // As many wait as may: refused as when the numbers are all taken.
        core::refuse(ctx_, s, core::Refusal::FileNumbers,
                     "has " + std::to_string(pendingPerSlotMax) +
                         " requests waiting for its file numbers already; its next request was "
                         "refused.");
    }
    ctx_.transport.sendToSlot(s, notFound);
    int taken = record;
    failRecord(taken, "too many others are waiting on that connection");
}

void Transfers::serveRequest(int s, const std::string& name, int record,
                             const std::optional<ResumeClaim>& claim) {
    handoff_ = record;
    announce(s, name, listing_.sharedPath(name), claim);
    // Not taken up by an open file: it could not be served.
    failRecord(handoff_, "the file could not be opened for sending");
}

int Transfers::heldBy(int s) const {
    // A file sent whole on the lane whose end still waits in the node holds its number at the
    // receiver until the end arrives there.
    int held = 0;
    for (int f = core::fileNumberMin; f <= core::fileNumberMax; ++f)
        held += (files_[f].role != Role::None && files_[f].slot == s) ||
                ctx_.transport.streamHolds(s, f);
    return held;
}

void Transfers::serveQueuedSoon() {
    if (asks_.waitingSlots().empty()) return;
    if (!queueTimer_) {
        queueTimer_ = ctx_.services.timers.createTimer();
        queueTimer_->onTimeout = [this] { serveQueued(); };
    }
    queueTimer_->start(0);
}

void Transfers::serveQueued() {
    // A slot whose first waiting request cannot go yet keeps the rest of its requests behind
    // it; serving one slot's request changes no other slot's share.
    const std::set<int>& waiting = asks_.waitingSlots();
    const std::vector<int> slots(waiting.begin(), waiting.end());
    for (const int s : slots) {
        while (asks_.waiting(s) > 0 && heldBy(s) < core::peerFileNumbersMax) {
            WaitingRequest q = asks_.takeWaiting(s);
            if (q.record == 0 && !listing_.sharing()) {
                ctx_.transport.sendToSlot(s, "print,Directory Search denied.");
            } else {
                serveRequest(s, q.name, q.record, q.claim);
            }
        }
    }
}

// --- Sending -----------------------------------------------------------------------------

int Transfers::findFreeFileNumber() const {
    // An announced file holds its number from the open, though its entry still reads 0; a file
    // sent whole on the lane holds it until its last frames have left the node, so that its
    // end reaches the receiver before anything announced under the same number.
    for (int f = core::fileNumberMin; f <= core::fileNumberMax; ++f)
        if (ctx_.st.fileSlots[f] == 0 && files_[f].role == Role::None &&
            !ctx_.transport.streamHoldsAny(f))
            return f;
    return 0;
}

bool Transfers::peerMayTakeNumber(int s) {
    if (heldBy(s) < core::peerFileNumbersMax) return true;
    core::refuse(ctx_, s, core::Refusal::FileNumbers,
                 "holds " + std::to_string(core::peerFileNumbersMax) +
                     " file numbers already; its next transfer was refused.");
    return false;
}

Transfers::Announce Transfers::sendClip(int s) {
    const std::string name(clipFileName);
    return announce(s, name, pathInFolder(ctx_.st.appFolder, name));
}

Transfers::Announce Transfers::announce(int s, const std::string& name,
                                        const std::optional<std::string>& path,
                                        const std::optional<ResumeClaim>& claim) {
    const int f = peerMayTakeNumber(s) ? findFreeFileNumber() : 0;
    std::unique_ptr<platform::FileReader> reader;
    if (f != 0 && path) reader = ctx_.services.files.openForReading(*path);
    if (!reader) {
        return ctx_.transport.sendToSlot(s, notFound) ? Announce::Refused : Announce::SendFailed;
    }
    OpenFile& file = files_[f];
    file.role = Role::Sending;
    file.slot = s;
    file.setUp = false;
    file.name = name;
    file.reader = std::move(reader);
    file.record = openRecord(s, name, Shown::Upload);
    // On the lane the file's size comes before its name (empty when it is not known).
    std::string size;
    if (ctx_.transport.laneOut(s)) {
        const auto bytes = ctx_.services.files.fileSize(*path);
        if (bytes && records_ && file.record != 0) records_->setTotal(file.record, *bytes);
        size = (bytes ? std::to_string(*bytes) : std::string()) + ",";
        // A part the receiver holds that the file can have: checked before the announcement.
        if (claim && bytes && *bytes >= claim->bytes) {
            checkClaim(f, *claim, *path, "makeFile," + dec(f) + "," + size + name);
            return Announce::Announced;
        }
    }
    return sendAnnouncement(s, f, "makeFile," + dec(f) + "," + size + name);
}

Transfers::Announce Transfers::sendAnnouncement(int s, int f, const std::string& makeFile) {
    if (!ctx_.transport.sendToSlot(s, makeFile)) {
        failFile(f, "nothing could be sent to the peer");
        release(f);
        return Announce::SendFailed;
    }
    files_[f].awaiting = ctx_.transport.lastSent(s);
    awaitPeer(f, setupWaitMs);
    return Announce::Announced;
}

void Transfers::awaitPeer(int f, int waitMs) {
    OpenFile& file = files_[f];
    // Armed again at every chunk: the timer and what it does are made once per file number.
    if (!file.wait) {
        file.wait = ctx_.services.timers.createTimer();
        file.wait->onTimeout = [this, f] {
            OpenFile& stalled = files_[f];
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

void Transfers::setupFile(int s, std::string rest) {
    std::string first;
    if (!core::cutString(first, rest, ctx_.boxes())) return;
    const auto fS = fileNumberField(first);
    const auto fR = fileNumberField(rest);
    if (!fS || !fR) return;
    OpenFile* file = fileOf(*fS, Role::Sending, s);
    // Once set up, a second setupFile would put a second chunk on its way.
    if (!file || file->setUp) return;
    file->setUp = true;
    ctx_.transport.answered(s, file->awaiting);
    ctx_.st.fileSlots[*fS] = *fR;
    if (ctx_.transport.laneOut(s))
        streamChunks(s, *fS);
    else
        sendNextChunk(s, *fS);
}

void Transfers::sendFile(int s, const std::string& rest) {
    const auto f = fileNumberField(rest);
    if (!f) return;
    OpenFile* file = fileOf(*f, Role::Sending, s);
    if (!file || !file->setUp) return;
    if (ctx_.transport.laneOut(s)) {
        if (file->inFlight > 0) --file->inFlight;
        streamChunks(s, *f);
        return;
    }
    // The receiver has read the chunk whole, so what its pause held back may go now, but
    // behind the next step of this file: after a short last chunk the receiver can then tell
    // the file's end from the chunk's rest.
    const auto answered = file->awaiting;
    sendNextChunk(s, *f, true);
    ctx_.transport.answered(s, answered);
}

std::optional<std::string> Transfers::nextChunk(int f, std::size_t bytes) {
    OpenFile& file = files_[f];
    if (file.reader->atEnd()) return std::string();
    auto chunk = file.reader->read(bytes);
    if (!chunk) unreadable(f);
    return chunk;
}

void Transfers::unreadable(int f) {
    // The receiver is not told the file is complete.
    failFile(f, "the file could not be read");
    release(f);
}

void Transfers::sendDone(int s, int f, bool ahead) {
    OpenFile& file = files_[f];
    std::string done = "fileDone," + dec(ctx_.st.fileSlots[f]);
    if (file.hash) done.append(",").append(file.hash->hex());
    // On the lane the end goes behind the file's chunks still waiting in the node.
    if (ctx_.transport.laneOut(s))
        ctx_.transport.sendStream(s, f, done);
    else
        ctx_.transport.sendToSlot(s, done, ahead);
    file.reader.reset();  // read to its end: what it has queued goes out
    if (records_ && file.record != 0) records_->finish(std::exchange(file.record, 0));
    release(f);
    logTransfer("File sent.");
    clip_->recorder("Open");
    ctx_.form.cmdSendSoundEnabled = true;
}

void Transfers::streamChunks(int s, int f) {
    auto& st = ctx_.st;
    // A file with chunks on their way is asked for more by their answers; it waits while the
    // connection's queue is half full, so that several files together stay within its limit.
    while (files_[f].inFlight < core::laneWindowChunks &&
           (files_[f].inFlight == 0 || ctx_.transport.roomToStream(s))) {
        OpenFile& file = files_[f];
        // The chunk is read into its frame, behind the frame's length and the verb.
        std::string frame;
        frame.reserve(core::laneHeaderBytes + chunkHeadBytesMax + core::laneChunkBytes);
        core::openLaneFrame(frame);
        frame.append("moreFile,").append(dec(st.fileSlots[f])).append(",");
        const std::size_t head = frame.size();
        if (!file.reader->atEnd() && !file.reader->readInto(frame, core::laneChunkBytes))
            return unreadable(f);
        const std::string_view bytes = std::string_view(frame).substr(head);
        if (!file.hash) file.hash = std::make_unique<FileHash>();
        file.hash->update(bytes);
        // The end goes right behind the last chunk: the frames keep their order.
        if (bytes.empty()) return sendDone(s, f, false);
        const std::size_t sent = bytes.size();
        core::sealLaneFrame(frame);
        if (!ctx_.transport.sendStreamFrame(s, f, std::move(frame))) {
            failFile(f, "nothing more could be sent to the peer");
            release(f);
            return;
        }
        ++file.inFlight;
        if (records_ && file.record != 0) records_->progress(file.record, sent);
    }
    awaitPeer(f, stallWaitMs_);
}

void Transfers::sendNextChunk(int s, int f, bool ahead) {
    auto& st = ctx_.st;
    const auto bytes = nextChunk(f, core::chunkBytes);
    if (!bytes) return;
    if (bytes->empty()) return sendDone(s, f, ahead);
    OpenFile& file = files_[f];
    // Built in place: the text keeps its room from one chunk to the next.
    st.outgoingChunk.assign("moreFile,").append(dec(st.fileSlots[f])).append(",").append(*bytes);
    if (!ctx_.transport.sendToSlot(s, st.outgoingChunk, ahead)) {
        failFile(f, "nothing more could be sent to the peer");
        release(f);
        return;
    }
    if (records_ && file.record != 0) records_->progress(file.record, bytes->size());
    file.awaiting = ctx_.transport.lastSent(s);
    awaitPeer(f, stallWaitMs_);
}

// --- Receiving ---------------------------------------------------------------------------

void Transfers::makeFile(int s, std::string rest) {
    std::string first;
    if (!core::cutString(first, rest, ctx_.boxes())) return;
    const auto fS = fileNumberField(first);
    if (!fS) return;
    takeResumePoint(s, *fS);
    std::optional<std::uint64_t> size;
    if (ctx_.transport.laneIn(s)) {
        std::string sizeField;
        if (!core::cutString(sizeField, rest, ctx_.boxes())) return;
        size = parseSize(sizeField);
    }
    const std::string& name = rest;
    // A file that does not fit is refused before anything is made; only one asked for is
    // said to the user.
    const auto fits = [&] { return !size || fitsOnDisk(name, *size); };
    if (name == clipFileName) {
        if (receivesClipFrom(s)) {
            core::refuse(ctx_, s, core::Refusal::SecondClip,
                         "sent a voice clip while another of its clips was arriving; it was "
                         "refused.");
            return;
        }
        if (peerMayTakeNumber(s) && fits()) makeLocalFile(s, *fS, name, false, size);
        return;
    }
    if (!isPlainFileName(name) || !core::fileNameFits(ctx_, s, name)) return;
    if (const auto wait = takePending(s, name, Direction::In)) {
        handoff_ = wait->record;
        if (!peerMayTakeNumber(s))
            failRecord(handoff_, "the peer holds too many file numbers here");
        else if (!fits())
            failRecord(handoff_, "it does not fit on the download folder's disk");
        else if (makeLocalFile(s, *fS, name, wait->peerUpload || wait->keepBoth, size) &&
                 wait->peerUpload)
            tell("It is saved in the download folder, " + ctx_.form.Dir1.get() +
                 " (uploads go there, not into the share folder).");
        // Refused: the record the request began ends here.
        failRecord(handoff_, "no file number was free");
    }
}

bool Transfers::fitsOnDisk(const std::string& name, std::uint64_t size) {
    const std::string& folder = name == clipFileName ? ctx_.st.appFolder : ctx_.form.Dir1.get();
    const auto free = ctx_.services.files.freeBytes(folder);
    if (!free || size <= *free) return true;
    ctx_.view.messageBox("Quinbarrow cannot download " + core::boxedForeignText(name) +
                             ": it needs " + std::to_string(size) +
                             " bytes and the download folder's disk has " + std::to_string(*free) +
                             " free.",
                         platform::BoxOrigin::Network);
    return false;
}

std::optional<std::string> Transfers::freeName(const std::string& folder, const std::string& name) {
    for (int n = 2; n <= numberedNamesMax; ++n) {
        const std::string numbered = numberedName(name, n);
        if (isOwnFileName(numbered, ctx_.st.programFile)) continue;
        const auto path = pathInFolder(folder, numbered);
        if (path && !ctx_.services.files.entryExists(*path)) return numbered;
    }
    return std::nullopt;
}

std::unique_ptr<platform::FileWriter> Transfers::createReceived(const std::string& name,
                                                                bool keepExisting,
                                                                std::string& note) {
    auto& files = ctx_.services.files;
    const std::string folder = ctx_.form.Dir1.get();
    // The name is UTF-8 (the transport made it so), as the file on disk bears it.
    if (!isPlainFileName(name)) return nullptr;
    const std::string& disk = name;
    const auto path = pathInFolder(folder, disk);
    if (!path) return nullptr;
    const bool own = isOwnFileName(disk, ctx_.st.programFile);
    if (!own && !(keepExisting && files.entryExists(*path))) {
        // A download the user asked for replaces a file of its name; an offered one takes the
        // name only if nothing has taken it by the end.
        receivedPath_ = *path;
        return keepExisting ? files.createNewForWriting(*path) : files.createForWriting(*path);
    }
    const auto saved = freeName(folder, disk);
    if (!saved) return nullptr;
    note = own ? name + " is the name of a file of Quinbarrow's own"
               : "A file named " + name + " is already in the download folder";
    note += ", so this one is saved as " + *saved + ".";
    receivedPath_ = *pathInFolder(folder, *saved);
    return files.createNewForWriting(receivedPath_);
}

bool Transfers::makeLocalFile(int s, int fS, const std::string& name, bool keepExisting,
                              std::optional<std::uint64_t> size) {
    auto& st = ctx_.st;
    const int fR = findFreeFileNumber();
    bool made = false;
    std::string note;  // under which name the file is saved, when not its own
    if (fR != 0) {
        st.fileSlots[fR] = fS;
        OpenFile& file = files_[fR];
        file.role = Role::Receiving;
        file.slot = s;
        file.name = name;
        file.record = openRecord(s, name, Shown::Download);
        if (size && records_ && file.record != 0)
            records_->setTotal(file.record, static_cast<std::int64_t>(*size));
        // A file asked for on the lane is kept when cut off, to be continued.
        if (!keepExisting && name != clipFileName && ctx_.transport.laneIn(s))
            file.keepFor = peerOf(s);
        receivedPath_.clear();
        if (name == clipFileName) {
            clip_->recorder("Close");
            ctx_.form.cmdSendSoundEnabled = false;
            st.voiceClipPending = -1;
            const auto path = pathInFolder(st.appFolder, name);
            if (path) file.writer = ctx_.services.files.createForWriting(*path);
            if (path) receivedPath_ = *path;
        } else {
            if (!keepExisting) file.writer = continueReceived(s, fR, note);
            if (!file.writer) file.writer = createReceived(name, keepExisting, note);
        }
        file.savedPath = receivedPath_;
        made = file.writer && ctx_.transport.sendToSlot(s, "setupFile," + dec(fS) + "," + dec(fR));
        // Nothing will come for a file the sender was not told about: its number goes back.
        if (made) {
            awaitPeer(fR, stallWaitMs_);
        } else {
            failFile(fR, file.writer ? "nothing could be sent to the peer"
                                     : "no file could be made in the download folder");
            release(fR);
        }
    }
    // No free file number: the record the request began ends here.
    failRecord(handoff_, "too many files are open");
    if (!made) {
        ctx_.view.messageBox("Error opening file!", platform::BoxOrigin::Network);
        return false;
    }
    st.loadSlotRecord(s - 1);
    tell("Getting " + name + " from " + st.curName + ".");
    if (!note.empty()) tell(note);
    return true;
}

void Transfers::moreFile(int s, std::string rest) {
    // The chunk is written from where it lies; cutting the number off would move it.
    const auto comma = rest.find(',');
    if (comma == std::string::npos) {
        std::string first;
        core::cutString(first, rest, ctx_.boxes());  // its error boxes
        return;
    }
    const std::string_view text = rest;
    const auto fR = fileNumberField(text.substr(0, comma));
    if (!fR || !fileOf(*fR, Role::Receiving, s)) return;
    writeChunk(s, *fR, text.substr(comma + 1));
}

void Transfers::writeChunk(int s, int f, std::string_view chunk) {
    OpenFile& file = files_[f];
    // The rest of a chunk already answered: no new chunk is asked for. A frame on the lane
    // always holds a whole chunk.
    const bool lane = ctx_.transport.laneIn(s);
    const bool rest = !lane && file.chunkRoom > 0;
    if (rest && chunk.size() > file.chunkRoom) {
        // More than one chunk's worth: the stream no longer tells where the file's bytes are.
        const std::string name = file.name;
        failFile(f, "the connection garbled it, so it was given up");
        release(f);
        ctx_.view.messageBox("Quinbarrow could not download " + name +
                                 ": the connection garbled it. Nothing was saved; try again.",
                             platform::BoxOrigin::Network);
        return;
    }
    if (file.name == clipFileName && chunk.size() > core::unaskedClipBytesMax - file.written) {
        // Nobody asked for it: a clip is a few seconds of sound, not a way to fill the disk.
        failFile(f, "it was longer than a voice clip may be");
        release(f);
        core::refuse(ctx_, s, core::Refusal::LongClip,
                     "sent a voice clip longer than " +
                         std::to_string(core::unaskedClipBytesMax / (1024 * 1024)) +
                         " MiB; it was given up and removed.");
        return;
    }
    file.written += chunk.size();
    if (lane) {
        if (!file.hash) file.hash = std::make_unique<FileHash>();
        file.hash->update(chunk);
    }
    if (!file.writer->write(chunk)) {
        const std::string name = file.name;
        failFile(f, "it could not be written into the download folder (is the disk full?)");
        release(f);
        ctx_.view.messageBox("Quinbarrow could not write " + name + " into the download folder.",
                             platform::BoxOrigin::Network);
        return;
    }
    if (rest)
        file.chunkRoom -= chunk.size();
    else if (!lane)
        file.chunkRoom = core::chunkBytes - std::min(chunk.size(), core::chunkBytes);
    if (records_ && file.record != 0) records_->progress(file.record, chunk.size());
    awaitPeer(f, stallWaitMs_);
    if (!rest) ctx_.transport.sendToSlot(s, "sendFile," + dec(ctx_.st.fileSlots[f]));
}

void Transfers::fileDone(int s, const std::string& rest) {
    auto& st = ctx_.st;
    // On the lane the file's hash follows its number.
    const bool lane = ctx_.transport.laneIn(s);
    const auto comma = lane ? rest.find(',') : std::string::npos;
    const std::string_view text = rest;
    const auto fR = fileNumberField(text.substr(0, comma));
    if (!fR) return;
    OpenFile* file = fileOf(*fR, Role::Receiving, s);
    if (!file) return;
    const std::string name = file->name;
    const auto discard = [&](const std::string& reason, const std::string& said) {
        failFile(*fR, reason + ", so it was discarded");
        release(*fR);
        ctx_.view.messageBox(
            "Quinbarrow discarded " + name + ": " + said + " Nothing was saved; try again.",
            platform::BoxOrigin::Network);
    };
    // Only an empty file may come without its check; a check in another form is none.
    const std::string_view sent = comma == std::string::npos ? "" : text.substr(comma + 1);
    if (lane && !FileHash::isHashText(sent) && (comma != std::string::npos || file->written > 0))
        return discard("its sender gave no whole-file check for it",
                       "its sender did not say what it sent (no whole-file check came with its "
                       "end).");
    if (comma != std::string::npos && !sameAsSent(*file, sent))
        return discard("its whole-file check did not match",
                       "what arrived is not what the sender sent (its whole-file check "
                       "differs).");
    // Only now does the received file take its name: a download asked for replaces a file of
    // that name, an offered one fails when the name has been taken meanwhile. The wait for the
    // disk passes while the node goes on; the file's number is free for the next file.
    st.loadSlotRecord(s - 1);
    std::erase_if(saving_, [](const std::unique_ptr<Saving>& w) { return w->ended; });
    saving_.push_back(
        std::make_unique<Saving>(Saving{std::move(file->writer), std::exchange(file->record, 0),
                                        file->savedPath, name, st.curName, false}));
    release(*fR);
    Saving* saving = saving_.back().get();
    saving->writer->commitThen([this, saving](bool saved) { savingEnded(*saving, saved); });
}

void Transfers::savingEnded(Saving& saving, bool saved) {
    auto& st = ctx_.st;
    saving.ended = true;  // the writer goes at the next save: this runs inside it
    if (!saved)
        failRecord(saving.record, "it could not be saved into the download folder");
    else if (records_ && saving.record != 0)
        records_->finish(std::exchange(saving.record, 0), saving.savedPath);
    if (saved) {
        tell("File successfully downloaded from " + saving.from + ".");
    } else {
        ctx_.view.messageBox(
            "Quinbarrow could not save " + saving.name + " into the download folder.",
            platform::BoxOrigin::Network);
    }
    listing_.downloadEnded();
    if (st.voiceClipPending != 0) {
        clip_->recorder("open");
        ctx_.form.cmdSendSoundEnabled = true;
        st.voiceClipPending = 0;
        clip_->recorder("Play");
        // The clip may play at the end of another download, whose sender is not the clip's.
        const std::string from = saving.name == clipFileName ? saving.from : std::string();
        ctx_.view.news({platform::News::Kind::ClipPlayed, from, {}, {}});
    }
}

bool Transfers::sameAsSent(const OpenFile& file, std::string_view sentHash) const {
    const std::string written = file.hash ? file.hash->hex() : FileHash().hex();
    return sentHash == written;
}

// --- Continuing a download cut off, on the lane -------------------------------------------

std::string Transfers::peerOf(int s) {
    ctx_.st.loadSlotRecord(s - 1);
    return ctx_.st.curName + "," + ctx_.st.curIP;
}

std::vector<Transfers::HeldPart>::iterator Transfers::heldPart(int s, const std::string& name) {
    if (held_.empty()) return held_.end();
    const std::string peer = peerOf(s);
    const std::string folder = ctx_.form.Dir1.get();
    return std::find_if(held_.begin(), held_.end(), [&](const HeldPart& p) {
        return p.peer == peer && p.name == name && p.folder == folder;
    });
}

void Transfers::dropHeld(std::vector<HeldPart>::iterator part) {
    ctx_.services.files.removeSetAside(part->path);
    held_.erase(part);
}

void Transfers::dropHeldParts() {
    while (!held_.empty()) dropHeld(held_.begin());
}

bool Transfers::askFor(int s, const std::string& name) {
    const auto part = heldPart(s, name);
    // Only a peer on the lane is told; a plain peer is asked as always and starts from the
    // beginning.
    if (part != held_.end() && ctx_.transport.laneOut(s))
        ctx_.transport.sendToSlot(
            s, "resumeFile," + std::to_string(part->bytes) + "," + part->hash->hex() + "," + name);
    return ctx_.transport.sendToSlot(s, "requestFile," + name);
}

void Transfers::keepPart(int f) {
    OpenFile& file = files_[f];
    if (file.role != Role::Receiving || file.keepFor.empty() || file.written == 0 || !file.hash ||
        !file.writer)
        return;
    const auto path = file.writer->setAside();
    file.writer.reset();
    if (!path) return;
    if (held_.size() >= heldPartsMax) dropHeld(held_.begin());
    HeldPart part;
    part.peer = file.keepFor;
    part.name = file.name;
    part.folder = ctx_.form.Dir1.get();
    part.path = *path;
    part.bytes = file.written;
    part.hash = std::move(file.hash);
    held_.push_back(std::move(part));
    const std::string peer = file.keepFor.substr(0, file.keepFor.rfind(','));
    tell("Quinbarrow keeps the " + sizeText(static_cast<std::int64_t>(file.written)) + " of " +
         file.name + " received so far: asking " + peer + " for it again continues it.");
}

void Transfers::resumeFile(int s, std::string rest) {
    std::string bytes, hash;
    if (!core::cutString(bytes, rest, ctx_.boxes()) || !core::cutString(hash, rest, ctx_.boxes()))
        return;
    const auto held = parseSize(bytes);
    if (!held || *held == 0 || !FileHash::isHashText(hash) || !isPlainFileName(rest) ||
        !core::fileNameFits(ctx_, s, rest))
        return;
    // One claim per file; the slot's oldest goes when it has too many. A claim the node has no
    // room for is forgotten: the request that follows gets the whole file.
    if (!asks_.claim(s, rest, {*held, hash}))
        core::refuse(ctx_, s, core::Refusal::HeldAsks,
                     "holds the most of what the node keeps for parts of files to continue; its "
                     "next claim was ignored.");
}

void Transfers::checkClaim(int f, const ResumeClaim& claim, const std::string& path,
                           std::string announcement) {
    OpenFile& file = files_[f];
    file.check = std::make_unique<RangeCheck>();
    file.check->claim = claim;
    file.check->path = path;
    file.check->announcement = std::move(announcement);
    // Made once per file number, as the wait is.
    if (!file.step) {
        file.step = ctx_.services.timers.createTimer();
        file.step->onTimeout = [this, f] { checkStep(f); };
    }
    checkStep(f);
}

void Transfers::checkStep(int f) {
    OpenFile& file = files_[f];
    if (!file.check) return;
    RangeCheck& c = *file.check;
    std::size_t stepped = 0;
    while (c.read < c.claim.bytes && stepped < rangeCheckStepBytes) {
        const auto chunk = file.reader->read(static_cast<std::size_t>(
            std::min<std::uint64_t>(c.claim.bytes - c.read, core::laneChunkBytes)));
        if (!chunk || chunk->empty()) break;
        c.hash->update(*chunk);
        c.read += chunk->size();
        stepped += chunk->size();
    }
    // More to read: the next step when the node is free again.
    if (c.read < c.claim.bytes && stepped >= rangeCheckStepBytes) {
        file.step->start(0);
        return;
    }
    const int s = file.slot;
    if (c.read == c.claim.bytes && c.hash->hex() == c.claim.hash) {
        file.hash = std::move(c.hash);
        ctx_.transport.sendToSlot(s, "resumeFrom," + dec(f) + "," + std::to_string(c.read));
        if (records_ && file.record != 0) {
            file.record = records_->resume(file.record, static_cast<std::int64_t>(c.read));
            tell(TransferRecords::resumeLine(*records_->find(file.record)));
        }
    } else {
        // Not the file the receiver has a part of: it gets the whole file, from its start.
        file.reader = ctx_.services.files.openForReading(c.path);
    }
    const std::string announcement = std::move(c.announcement);
    file.check.reset();
    if (!file.reader) {
        failFile(f, "the file could not be read");
        release(f);
        ctx_.transport.sendToSlot(s, notFound);
        return;
    }
    sendAnnouncement(s, f, announcement);
}

void Transfers::resumeFrom(int s, std::string rest) {
    std::string first;
    if (!core::cutString(first, rest, ctx_.boxes())) return;
    const auto fS = fileNumberField(first);
    const auto bytes = parseSize(rest);
    if (!fS || !bytes) return;
    std::erase_if(resumePoints_, [s](const ResumePoint& p) { return p.slot == s; });
    resumePoints_.push_back({s, *fS, *bytes});
}

void Transfers::takeResumePoint(int s, int fS) {
    // Where the sender continues comes right before its makeFile: it is for this file or none.
    resumeAt_.reset();
    const auto point = std::find_if(resumePoints_.begin(), resumePoints_.end(),
                                    [s](const ResumePoint& p) { return p.slot == s; });
    if (point == resumePoints_.end()) return;
    if (point->fileNumber == fS) resumeAt_ = point->bytes;
    resumePoints_.erase(point);
}

std::unique_ptr<platform::FileWriter> Transfers::continueReceived(int s, int f, std::string& note) {
    const auto from = std::exchange(resumeAt_, std::nullopt);
    OpenFile& file = files_[f];
    const auto part = heldPart(s, file.name);
    if (part == held_.end()) return nullptr;
    // The name is UTF-8, as on disk.
    const std::string& disk = file.name;
    const auto path = pathInFolder(part->folder, disk);
    std::unique_ptr<platform::FileWriter> writer;
    if (from && *from == part->bytes && path && !isOwnFileName(disk, ctx_.st.programFile))
        writer = ctx_.services.files.resumeWriting(part->path, part->bytes, *path, true);
    if (!writer) {
        // The sender starts from the beginning: what was kept goes.
        dropHeld(part);
        note = "The download of " + file.name +
               " starts again from its beginning: the sender "
               "did not continue it.";
        return nullptr;
    }
    file.written = part->bytes;
    file.hash = std::move(part->hash);
    receivedPath_ = *path;
    held_.erase(part);
    if (records_ && file.record != 0) {
        file.record = records_->resume(file.record, static_cast<std::int64_t>(file.written));
        note = TransferRecords::resumeLine(*records_->find(file.record));
    }
    return writer;
}

// --- The table of open files -------------------------------------------------------------

Transfers::OpenFile* Transfers::fileOf(int f, Role role, int s) {
    if (!isFileNumber(f)) return nullptr;
    OpenFile& file = files_[f];
    // Numbers belong to one connection: another peer cannot steer or end this transfer.
    if (file.role != role || file.slot != s) return nullptr;
    return &file;
}

void Transfers::release(int f) {
    OpenFile& file = files_[f];
    // A number has come free: a request that waited for it goes once this handler is done.
    if (file.role != Role::None) serveQueuedSoon();
    // Every way to an end names its reason first; this one is for a way that does not.
    failFile(f, "it ended");
    // A file that ends before it was read to its end: its chunks waiting in the node are not
    // sent.
    if (file.role == Role::Sending && file.reader) ctx_.transport.dropStream(file.slot, f);
    file.savedPath.clear();
    file.reader.reset();
    if (file.writer) file.writer->discard();
    file.writer.reset();
    if (file.wait) file.wait->stop();
    file.role = Role::None;
    file.slot = 0;
    file.setUp = false;
    file.awaiting = 0;
    file.chunkRoom = 0;
    file.written = 0;
    file.inFlight = 0;
    file.hash.reset();
    file.check.reset();
    if (file.step) file.step->stop();
    file.keepFor.clear();
    file.name.clear();
    ctx_.st.fileSlots[f] = 0;
}

void Transfers::slotClosed(int slot) { slotClosed(slot, "the connection closed"); }

void Transfers::slotClosed(int slot, const std::string& reason) {
    for (int f = core::fileNumberMin; f <= core::fileNumberMax; ++f) {
        if (files_[f].role == Role::None || files_[f].slot != slot) continue;
        failFile(f, reason);
        keepPart(f);
        release(f);
    }
    std::erase_if(resumePoints_, [slot](const ResumePoint& p) { return p.slot == slot; });
    for (PendingTransfer& p : pending_)
        if (p.slot == slot) failRecord(p.record, reason);
    std::erase_if(pending_, [slot](const PendingTransfer& p) { return p.slot == slot; });
    for (WaitingRequest& q : asks_.dropSlot(slot)) failRecord(q.record, reason);
}

bool Transfers::receivesClipFrom(int s) const {
    return std::any_of(files_.begin(), files_.end(), [s](const OpenFile& f) {
        return f.role == Role::Receiving && f.slot == s && f.name == clipFileName;
    });
}

bool Transfers::isOpenForSending(int f) const {
    return isFileNumber(f) && files_[f].role == Role::Sending;
}

bool Transfers::isOpenForReceiving(int f) const {
    return isFileNumber(f) && files_[f].role == Role::Receiving;
}

int Transfers::openFileCount() const {
    const auto open = std::count_if(files_.begin(), files_.end(),
                                    [](const OpenFile& f) { return f.role != Role::None; });
    const auto saving = std::count_if(saving_.begin(), saving_.end(),
                                      [](const std::unique_ptr<Saving>& w) { return !w->ended; });
    return static_cast<int>(open + saving);
}

}  // namespace qb::sharing
