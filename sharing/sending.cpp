#include <algorithm>
#include <utility>

#include "core/bounds.h"
#include "core/filenames.h"
#include "core/int16.h"
#include "core/lane.h"
#include "core/transport.h"
#include "core/wire.h"
#include "sharing/listing.h"
#include "sharing/transferfields.h"
#include "sharing/transfers.h"

namespace qb::sharing {

using core::dec;
using Shown = TransferRecord::Direction;

Transfers::Announce Transfers::announce(int s, const std::string& name,
                                        const std::optional<std::string>& path,
                                        const std::optional<ResumeClaim>& claim) {
    const int f = peerMayTakeNumber(s) ? table_.findFree() : 0;
    std::unique_ptr<platform::FileReader> reader;
    if (f != 0 && path) reader = ctx_.services.files.openForReading(*path);
    if (!reader) {
        return refuse(s, name, fields::notFound, fields::refusal::missing) ? Announce::Refused
                                                                           : Announce::SendFailed;
    }
    OpenFile& file = table_[f];
    file.role = Role::Sending;
    file.slot = s;
    file.setUp = false;
    file.name = name;
    file.reader = std::move(reader);
    file.record = rows_.open(s, name, Shown::Upload);
    // On the lane the file's size comes before its name (empty when it is not known).
    std::string size;
    if (ctx_.transport.laneOut(s)) {
        const auto bytes = ctx_.services.files.fileSize(*path);
        if (bytes) rows_.setTotal(file.record, static_cast<std::int64_t>(*bytes));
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
    table_[f].awaiting = ctx_.transport.lastSent(s);
    awaitPeer(f, setupWaitMs);
    return Announce::Announced;
}

void Transfers::setupFile(int s, std::string rest) {
    std::string first;
    if (!core::cutString(first, rest, ctx_.boxes())) return;
    const auto fS = fields::fileNumber(first);
    const auto fR = fields::fileNumber(rest);
    if (!fS || !fR) return;
    OpenFile* file = table_.fileOf(*fS, Role::Sending, s);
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
    const auto f = fields::fileNumber(rest);
    if (!f) return;
    OpenFile* file = table_.fileOf(*f, Role::Sending, s);
    if (!file || !file->setUp) return;
    if (ctx_.transport.laneOut(s)) {
        // The window held the file back and none of its chunks waited in the node when this
        // answer came: the path took all it was given and holds more than the window, so the
        // window grows. (Within one read the chunks the answers release wait for the socket's
        // next write report; that is no sign of a full path.)
        if (file->inFlight >= file->window && file->window < core::laneWindowChunksMax &&
            !ctx_.transport.streamHeldAtRead(s, *f))
            ++file->window;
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
    OpenFile& file = table_[f];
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
    OpenFile& file = table_[f];
    std::string done = "fileDone," + dec(ctx_.st.fileSlots[f]);
    if (file.hash) done.append(",").append(file.hash->hex());
    // On the lane the end goes behind the file's chunks still waiting in the node.
    if (ctx_.transport.laneOut(s))
        ctx_.transport.sendStream(s, f, done);
    else
        ctx_.transport.sendToSlot(s, done, ahead);
    file.reader.reset();  // read to its end: what it has queued goes out
    rows_.finish(file.record);
    release(f);
    rows_.log("File sent.");
    clip_.fileSent();
}

void Transfers::streamChunks(int s, int f) {
    auto& st = ctx_.st;
    // A file with chunks on their way is asked for more by their answers; it waits while the
    // connection's queue is half full, so that several files together stay within its limit.
    while (table_[f].inFlight < table_[f].window &&
           (table_[f].inFlight == 0 || ctx_.transport.roomToStream(s))) {
        OpenFile& file = table_[f];
        // The chunk is read into its frame, behind the frame's length and the verb, in the
        // room of a frame sent before: its old bytes are overwritten, not cleared first.
        std::string frame = ctx_.transport.frameRoom();
        const std::string verb = "moreFile," + dec(st.fileSlots[f]) + ",";
        const std::size_t head = core::laneHeaderBytes + verb.size();
        if (frame.size() < head + core::laneChunkBytes) frame.resize(head + core::laneChunkBytes);
        std::copy(verb.begin(), verb.end(), frame.begin() + core::laneHeaderBytes);
        const auto got = file.reader->readIntoMemory(frame.data() + head, core::laneChunkBytes);
        if (!got) return unreadable(f);
        frame.resize(head + *got);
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
        rows_.progress(file.record, sent);
    }
    awaitPeer(f, stallWaitMs_);
}

void Transfers::sendNextChunk(int s, int f, bool ahead) {
    auto& st = ctx_.st;
    const auto bytes = nextChunk(f, core::chunkBytes);
    if (!bytes) return;
    if (bytes->empty()) return sendDone(s, f, ahead);
    OpenFile& file = table_[f];
    // Built in place: the text keeps its room from one chunk to the next.
    st.outgoingChunk.assign("moreFile,").append(dec(st.fileSlots[f])).append(",").append(*bytes);
    if (!ctx_.transport.sendToSlot(s, st.outgoingChunk, ahead)) {
        failFile(f, "nothing more could be sent to the peer");
        release(f);
        return;
    }
    rows_.progress(file.record, bytes->size());
    file.awaiting = ctx_.transport.lastSent(s);
    awaitPeer(f, stallWaitMs_);
}

void Transfers::resumeFile(int s, std::string rest) {
    std::string bytes, hash;
    if (!core::cutString(bytes, rest, ctx_.boxes()) || !core::cutString(hash, rest, ctx_.boxes()))
        return;
    const auto held = fields::parseSize(bytes);
    if (!held || *held == 0 || !FileHash::isHashText(hash) || !core::isPlainFileName(rest) ||
        !core::fileNameFits(ctx_, s, rest))
        return;
    // One claim per file; the slot's oldest goes when it has too many. A claim the node has no
    // room for is forgotten: the request that follows gets the whole file.
    if (!asks_.claim(s, rest, {*held, hash}))
        core::tellOverstep(
            ctx_, s, core::Overstep::HeldAsks,
            "holds the most of what the node keeps for parts of files to continue; its "
            "next claim was ignored.");
}

void Transfers::checkClaim(int f, const ResumeClaim& claim, const std::string& path,
                           std::string announcement) {
    OpenFile& file = table_[f];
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
    OpenFile& file = table_[f];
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
        const std::string line = rows_.resume(file.record, static_cast<std::int64_t>(c.read));
        if (!line.empty()) rows_.tell(line);
    } else {
        // Not the file the receiver has a part of: it gets the whole file, from its start.
        file.reader = ctx_.services.files.openForReading(c.path);
    }
    const std::string announcement = std::move(c.announcement);
    file.check.reset();
    if (!file.reader) {
        const std::string name = file.name;
        failFile(f, "the file could not be read");
        release(f);
        refuse(s, name, fields::notFound, fields::refusal::missing);
        return;
    }
    sendAnnouncement(s, f, announcement);
}

}  // namespace qb::sharing
