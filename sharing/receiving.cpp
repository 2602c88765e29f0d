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

bool Transfers::askFor(int s, const std::string& name) {
    const auto part = heldPart(s, name);
    // Only a peer on the lane is told; a plain peer is asked as always and starts from the
    // beginning.
    if (part != held_.end() && ctx_.transport.laneOut(s))
        ctx_.transport.sendToSlot(
            s, "resumeFile," + std::to_string(part->bytes) + "," + part->hash->hex() + "," + name);
    return ctx_.transport.sendToSlot(s, "requestFile," + name);
}

std::string Transfers::peerOf(int s) {
    ctx_.st.loadSlotRecord(s - 1);
    return ctx_.st.curName + "," + ctx_.st.curIP;
}

HeldParts::Iterator Transfers::heldPart(int s, const std::string& name) {
    if (held_.parts().empty()) return held_.end();
    return held_.find(peerOf(s), name, ctx_.form.Dir1.get());
}

void Transfers::makeFile(int s, std::string rest) {
    std::string first;
    if (!core::cutString(first, rest, ctx_.boxes())) return;
    const auto fS = fields::fileNumber(first);
    if (!fS) return;
    resumeAt_ = held_.takeResumePoint(s, *fS);
    std::optional<std::uint64_t> size;
    if (ctx_.transport.laneIn(s)) {
        std::string sizeField;
        if (!core::cutString(sizeField, rest, ctx_.boxes())) return;
        size = fields::parseSize(sizeField);
    }
    const std::string& name = rest;
    // A file that does not fit is refused before anything is made; only one asked for is
    // said to the user.
    const auto fits = [&] { return !size || fitsOnDisk(name, *size); };
    if (ClipSteps::isClip(name)) {
        if (clip_.refuseSecond(table_, s)) return;
        if (peerMayTakeNumber(s) && fits()) makeLocalFile(s, *fS, name, false, size);
        return;
    }
    if (!core::isPlainFileName(name) || !core::fileNameFits(ctx_, s, name)) return;
    if (const auto wait = unanswered_.take(s, name, Direction::In)) {
        rows_.handoff() = wait->record;
        if (!peerMayTakeNumber(s))
            rows_.fail(rows_.handoff(), "the peer holds too many file numbers here");
        else if (!fits())
            rows_.fail(rows_.handoff(), "it does not fit on the download folder's disk");
        else if (makeLocalFile(s, *fS, name, wait->peerUpload || wait->keepBoth, size) &&
                 wait->peerUpload)
            rows_.tell("It is saved in the download folder, " + ctx_.form.Dir1.get() +
                       " (uploads go there, not into the share folder).");
        // Refused: the record the request began ends here.
        rows_.fail(rows_.handoff(), "no file number was free");
    }
}

bool Transfers::fitsOnDisk(const std::string& name, std::uint64_t size) {
    const std::string folder = clip_.folderFor(name);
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
        const std::string numbered = core::numberedName(name, n);
        if (core::isOwnFileName(numbered, ctx_.st.programFile)) continue;
        const auto path = core::pathInFolder(folder, numbered);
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
    if (!core::isPlainFileName(name)) return nullptr;
    const std::string& disk = name;
    const auto path = core::pathInFolder(folder, disk);
    if (!path) return nullptr;
    const bool own = core::isOwnFileName(disk, ctx_.st.programFile);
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
    receivedPath_ = *core::pathInFolder(folder, *saved);
    return files.createNewForWriting(receivedPath_);
}

bool Transfers::makeLocalFile(int s, int fS, const std::string& name, bool keepExisting,
                              std::optional<std::uint64_t> size) {
    auto& st = ctx_.st;
    const int fR = table_.findFree();
    bool made = false;
    std::string note;  // under which name the file is saved, when not its own
    if (fR != 0) {
        st.fileSlots[fR] = fS;
        OpenFile& file = table_[fR];
        file.role = Role::Receiving;
        file.slot = s;
        file.name = name;
        file.record = rows_.open(s, name, Shown::Download);
        if (size) rows_.setTotal(file.record, static_cast<std::int64_t>(*size));
        // A file asked for on the lane is kept when cut off, to be continued.
        if (!keepExisting && !ClipSteps::isClip(name) && ctx_.transport.laneIn(s))
            file.keepFor = peerOf(s);
        receivedPath_.clear();
        if (ClipSteps::isClip(name)) {
            const auto path = clip_.arriving();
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
    rows_.fail(rows_.handoff(), "too many files are open");
    if (!made) {
        ctx_.view.messageBox("Error opening file!", platform::BoxOrigin::Network);
        return false;
    }
    st.loadSlotRecord(s - 1);
    rows_.tell("Getting " + name + " from " + st.curName + ".");
    if (!note.empty()) rows_.tell(note);
    return true;
}

void Transfers::moreFile(int s, std::string_view text) {
    // The chunk is written from where it lies; cutting the number off would move it.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        std::string first, rest(text);
        core::cutString(first, rest, ctx_.boxes());  // its error boxes
        return;
    }
    const auto fR = fields::fileNumber(text.substr(0, comma));
    if (!fR || !table_.fileOf(*fR, Role::Receiving, s)) return;
    writeChunk(s, *fR, text.substr(comma + 1));
}

void Transfers::writeChunk(int s, int f, std::string_view chunk) {
    OpenFile& file = table_[f];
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
    if (ClipSteps::overLength(file, chunk.size())) {
        // Nobody asked for it: a clip is a few seconds of sound, not a way to fill the disk.
        failFile(f, "it was longer than a voice clip may be");
        release(f);
        clip_.sayOverLength(s);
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
    rows_.progress(file.record, chunk.size());
    awaitPeer(f, stallWaitMs_);
    if (!rest) ctx_.transport.sendToSlot(s, "sendFile," + dec(ctx_.st.fileSlots[f]));
}

void Transfers::fileDone(int s, const std::string& rest) {
    auto& st = ctx_.st;
    // On the lane the file's hash follows its number.
    const bool lane = ctx_.transport.laneIn(s);
    const auto comma = lane ? rest.find(',') : std::string::npos;
    const std::string_view text = rest;
    const auto fR = fields::fileNumber(text.substr(0, comma));
    if (!fR) return;
    OpenFile* file = table_.fileOf(*fR, Role::Receiving, s);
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
    saving.ended = true;  // the writer goes at the next save: this runs inside it
    if (!saved)
        rows_.fail(saving.record, "it could not be saved into the download folder");
    else
        rows_.finish(saving.record, saving.savedPath);
    if (saved) {
        rows_.tell("File successfully downloaded from " + saving.from + ".");
    } else {
        ctx_.view.messageBox(
            "Quinbarrow could not save " + saving.name + " into the download folder.",
            platform::BoxOrigin::Network);
    }
    listing_.downloadEnded();
    clip_.fileSaved(saving.name, saving.from);
}

bool Transfers::sameAsSent(const OpenFile& file, std::string_view sentHash) const {
    const std::string written = file.hash ? file.hash->hex() : FileHash().hex();
    return sentHash == written;
}

void Transfers::keepPart(int f) {
    OpenFile& file = table_[f];
    if (file.role != Role::Receiving || file.keepFor.empty() || file.written == 0 || !file.hash ||
        !file.writer)
        return;
    const auto path = file.writer->setAside();
    file.writer.reset();
    if (!path) return;
    HeldPart part;
    part.peer = file.keepFor;
    part.name = file.name;
    part.folder = ctx_.form.Dir1.get();
    part.path = *path;
    part.bytes = file.written;
    part.hash = std::move(file.hash);
    held_.keep(std::move(part));
    const std::string peer = file.keepFor.substr(0, file.keepFor.rfind(','));
    rows_.tell("Quinbarrow keeps the " + sizeText(static_cast<std::int64_t>(file.written)) +
               " of " + file.name + " received so far: asking " + peer +
               " for it again continues it.");
}

void Transfers::resumeFrom(int s, std::string rest) {
    std::string first;
    if (!core::cutString(first, rest, ctx_.boxes())) return;
    const auto fS = fields::fileNumber(first);
    const auto bytes = fields::parseSize(rest);
    if (!fS || !bytes) return;
    held_.resumeFrom(s, *fS, *bytes);
}

std::unique_ptr<platform::FileWriter> Transfers::continueReceived(int s, int f, std::string& note) {
    const auto from = std::exchange(resumeAt_, std::nullopt);
    OpenFile& file = table_[f];
    const auto part = heldPart(s, file.name);
    if (part == held_.end()) return nullptr;
    // The name is UTF-8, as on disk.
    const std::string& disk = file.name;
    const auto path = core::pathInFolder(part->folder, disk);
    std::unique_ptr<platform::FileWriter> writer;
    if (from && *from == part->bytes && path && !core::isOwnFileName(disk, ctx_.st.programFile))
        writer = ctx_.services.files.resumeWriting(part->path, part->bytes, *path, true);
    if (!writer) {
        // The sender starts from the beginning: what was kept goes.
        held_.drop(part);
        note = "The download of " + file.name +
               " starts again from its beginning: the sender "
               "did not continue it.";
        return nullptr;
    }
    file.written = part->bytes;
    file.hash = std::move(part->hash);
    receivedPath_ = *path;
    held_.takeUp(part);
    if (const std::string line = rows_.resume(file.record, static_cast<std::int64_t>(file.written));
        !line.empty())
        note = line;
    return writer;
}

}  // namespace qb::sharing
