#pragma once
// Moving one file between two connected nodes as a paced exchange of messages: the receiver
// asks, the sender announces the file under its number, the receiver creates it under its
// own, and each chunk goes only when the one before it has been written.

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/framing.h"
#include "sharing/filehash.h"
#include "sharing/peerasks.h"
#include "sharing/transferrecords.h"

namespace qb::sharing {

class Listing;

// An announced file whose receiver never answers gives its number back after this long.
constexpr int setupWaitMs = 60'000;
// A transfer on whose other side nothing happens for this long is given up on both sides: the
// peer has gone silent without closing, or its side of the transfer ended without a word.
constexpr int stallWaitMs = 120'000;
// Files a peer may have asked for or offered without the answer having come, per slot.
constexpr std::size_t pendingPerSlotMax = 256;
// A received file whose name is taken is saved as "name (2).ext", "name (3).ext" and so on up
// to this number; beyond it, it is not saved.
constexpr int numberedNamesMax = 1000;

// A sender checks the part of a file a receiver holds against the file this many bytes at a
// time, each step when the node is free: a large part never holds the node for long.
constexpr std::size_t rangeCheckStepBytes = 4 * 1024 * 1024;
// Downloads cut off on the lane whose bytes so far are kept for the rest of the run, to be
// continued when the file is asked for again; past this many the oldest goes, with its file.
constexpr std::size_t heldPartsMax = 16;

// The voice clip's recorder, as far as a transfer drives it: the command strings "Open",
// "open", "Close" and "Play". The clip owner fills this in; by default nothing happens.
class ClipHooks {
public:
    virtual ~ClipHooks() = default;
    virtual void recorder(const std::string& command) { (void)command; }
};

struct PendingTransfer {
    enum class Direction { In, Out };
    int slot;
    std::string name;
    Direction direction;
    core::Sender::MessageNumber ask;  // the request or offer on the slot's transport
    // In: the peer offered the file, so it may not replace one that is there.
    bool peerUpload = false;
    // In: the user asked to keep the file of that name that is there, so this one takes a
    // free name.
    bool keepBoth = false;
    int record = 0;  // its row in the transfer records, 0 for none
};

class Transfers : public core::Expectations {
public:
    Transfers(core::Context& ctx, Listing& listing);

    void setClipHooks(ClipHooks* hooks) { clip_ = hooks ? hooks : &noClip_; }
    // Where each transfer's progress and end are reported; none by default.
    void setRecords(TransferRecords* records) { records_ = records; }
    // How long a transfer may wait for the other side's next step (stallWaitMs by default).
    void setStallWaitMs(int ms) { stallWaitMs_ = ms; }

    // "Request Selected File" and "Upload Selected".
    void cmdRequestFile_Click();
    void cmdUpload_Click();

    enum class Announce {
        Announced,  // makeFile went out
        Refused,    // the file cannot be served; the peer was told so
        SendFailed  // nothing reached the peer
    };
    // Opens the voice clip in appFolder for sending to slot and announces it.
    Announce sendClip(int slot);
    // The lowest free file number, 0 when all are in use.
    int findFreeFileNumber() const;
    // The slot's connection is gone: its files are closed (a file being received is thrown
    // away), their numbers freed and what was awaited on it forgotten.
    void slotClosed(int slot);
    // The same, saying why in the rows and the transcript of the transfers it ends.
    void slotClosed(int slot, const std::string& reason);
    // The user cancels the transfer of the record. The plain wire has no word for it: a file
    // being received is thrown away and no more of it is asked for, a file being sent gets no
    // more chunks; the peer is told in a line of chat, and its side ends when its wait does.
    void cancel(int record);

    bool isOpenForSending(int fileNumber) const override;
    bool isOpenForReceiving(int fileNumber) const override;

    // The end of the run: the parts of downloads cut off are removed from the disk.
    void dropHeldParts();

    const std::vector<PendingTransfer>& pendingTransfers() const { return pending_; }
    // A download cut off on the lane, kept to be continued: whose it was, and what is kept.
    struct HeldPart {
        std::string peer;    // the sender's name and address: "Bob,10.0.0.2"
        std::string name;    // the file's name on the wire
        std::string folder;  // the download folder it was going to
        std::string path;    // the part on disk, under its hidden name
        std::uint64_t bytes = 0;
        std::unique_ptr<FileHash> hash;  // of those bytes, to be taken on from there
    };
    // Oldest first.
    const std::vector<HeldPart>& heldParts() const { return held_; }

    // Files being sent or received, and received files still on their way to disk.
    int openFileCount() const;
    // The claims and waiting requests the peers hold here.
    const PeerAsks& peerAsks() const { return asks_; }

private:
    enum class Role { None, Sending, Receiving };
    // Sending: the check of the part the receiver holds against the file's first bytes, made
    // a step at a time; the file's makeFile waits for its end.
    struct RangeCheck {
        ResumeClaim claim;
        std::string path;          // the file, to be read again from its start when they differ
        std::string announcement;  // its makeFile
        std::unique_ptr<FileHash> hash = std::make_unique<FileHash>();
        std::uint64_t read = 0;
    };
    struct OpenFile {
        Role role = Role::None;
        int slot = 0;
        bool setUp = false;  // sending: the receiver's number has come
        // Sending: the announcement or chunk the receiver's next message answers.
        core::Sender::MessageNumber awaiting = 0;
        std::string name;
        std::unique_ptr<platform::FileReader> reader;
        std::unique_ptr<platform::FileWriter> writer;
        std::unique_ptr<platform::Timer> wait;  // for the peer's next step
        std::unique_ptr<RangeCheck> check;
        std::unique_ptr<platform::Timer> step;  // the check's next step
        // Receiving: what the last chunk may still take. A chunk shorter than a full one ends
        // the file, unless the link stalled inside it: then its rest follows as more of it.
        std::size_t chunkRoom = 0;
        int record = 0;           // its row in the transfer records, 0 for none
        std::string savedPath;    // receiving: where the file goes on disk
        std::size_t written = 0;  // receiving: bytes written so far
        // Sending on the lane: chunks sent that the receiver has not answered yet.
        int inFlight = 0;
        // On the lane: the hash of every byte read or written so far, for the whole-file check.
        std::unique_ptr<FileHash> hash;
        // Receiving a file asked for on the lane: its part is kept when the transfer is cut
        // off, under the sender's name and address.
        std::string keepFor;
    };
    // Where a sender continues the file it announces next (resumeFrom).
    struct ResumePoint {
        int slot = 0;
        int fileNumber = 0;  // the sender's
        std::uint64_t bytes = 0;
    };

    void uploadingFile(int s, const std::string& name);
    void requestFile(int s, const std::string& name);
    void makeFile(int s, std::string rest);
    void setupFile(int s, std::string rest);
    void sendFile(int s, const std::string& rest);
    void moreFile(int s, std::string rest);
    void fileDone(int s, const std::string& rest);
    void resumeFile(int s, std::string rest);
    void resumeFrom(int s, std::string rest);

    // Opens the file at path (none: it cannot be served) and announces it under name; claim:
    // what the receiver holds of it already.
    Announce announce(int s, const std::string& name, const std::optional<std::string>& path,
                      const std::optional<ResumeClaim>& claim = std::nullopt);
    // keepExisting: a file of that name in the download folder stays, and this one takes a
    // free name.
    // Size: the file's size when the sender said it (on the lane).
    bool makeLocalFile(int s, int fS, const std::string& name, bool keepExisting,
                       std::optional<std::uint64_t> size = std::nullopt);
    // The writer of a received file in the download folder; note says under which name it is
    // saved when that is not its own.
    std::unique_ptr<platform::FileWriter> createReceived(const std::string& name, bool keepExisting,
                                                         std::string& note);
    // The first numbered name for name that nothing in folder has and is not the program's.
    std::optional<std::string> freeName(const std::string& folder, const std::string& name);
    // Sends the announcement of file f and waits for the receiver's setupFile.
    Announce sendAnnouncement(int s, int f, const std::string& makeFile);
    // Ahead: in front of what waits to go out on the slot.
    void sendNextChunk(int s, int f, bool ahead = false);
    // On the lane: chunks go without waiting for each answer, up to laneWindowChunks of them
    // unanswered; each sendFile gives credit for one more.
    void streamChunks(int s, int f);
    // Reads the file's next chunk of at most bytes; none when it cannot be read (the transfer
    // is then released). An empty chunk: the file has ended.
    std::optional<std::string> nextChunk(int f, std::size_t bytes);
    // File f can no longer be read: its transfer fails and is released.
    void unreadable(int f);
    // The file has been sent whole: fileDone (on the lane with the file's hash after it), and
    // the file closes.
    void sendDone(int s, int f, bool ahead);
    // On the lane: whether a file of size bytes fits the disk it would be written to; when not,
    // the user is told and the file is not made.
    bool fitsOnDisk(const std::string& name, std::uint64_t size);
    // On the lane: whether fileDone's hash, when it has one, is that of what was written.
    bool sameAsSent(const OpenFile& file, std::string_view sentHash) const;
    void writeChunk(int s, int f, std::string_view chunk);

    // --- Continuing a download cut off, on the lane ---
    // "Bob,10.0.0.2": the peer of slot s as a kept part remembers it.
    std::string peerOf(int s);
    // Sends requestFile for name, after resumeFile when a part of it from this peer is kept.
    bool askFor(int s, const std::string& name);
    // Asks the peer on slot s for the file and waits for it with a row of its own.
    void requestFile(int s, const std::string& name, bool keepBoth);
    // The kept part of name from the peer of slot s for the download folder now.
    std::vector<HeldPart>::iterator heldPart(int s, const std::string& name);
    // Removes a kept part, its file with it.
    void dropHeld(std::vector<HeldPart>::iterator part);
    // A download cut off: what it received is kept when it may be continued.
    void keepPart(int f);
    // A makeFile of the sender's number fS arrived on slot s: where the sender said, right
    // before it, that it continues this file (resumeAt_), if it did.
    void takeResumePoint(int s, int fS);
    // Receiving file f on slot s: the writer of its kept part, continued where the sender
    // continues; none when there is no such part or the sender starts from the beginning (the
    // part then goes). note: the transcript's line for it.
    std::unique_ptr<platform::FileWriter> continueReceived(int s, int f, std::string& note);
    // Sending file f: checks the receiver's claim against the file's first bytes, a step at a
    // time, before its makeFile (announcement) goes.
    void checkClaim(int f, const ResumeClaim& claim, const std::string& path,
                    std::string announcement);
    // The check's next step. At its end, when the claim matches, the sender says so and goes
    // on after those bytes; otherwise the file is read again from its start. Then the file is
    // announced.
    void checkStep(int f);
    void addPending(int s, const std::string& name, PendingTransfer::Direction d,
                    core::Sender::MessageNumber ask, bool peerUpload = false);
    // The wait is over: the peer has read the request or offer, whose pause can end.
    std::optional<PendingTransfer> takePending(int s, const std::string& name,
                                               PendingTransfer::Direction d);
    // The file of number f, when it is open in role on slot s.
    OpenFile* fileOf(int f, Role role, int s);
    void release(int f);
    // File numbers the peer of slot s holds here: transfers with it either way.
    int heldBy(int s) const;
    // Serves the requests that wait, as far as their peers' shares of the numbers allow; soon:
    // once the handler now running has returned.
    void serveQueued();
    void serveQueuedSoon();
    // Serves a request: the file is announced, or the peer told why not.
    void serveRequest(int s, const std::string& name, int record,
                      const std::optional<ResumeClaim>& claim);
    // The peer's next step for file f must come within waitMs, or the transfer ends.
    void awaitPeer(int f, int waitMs);
    // The record file f continues: the one its request or offer began (handoff_), or a new one.
    int openRecord(int s, const std::string& name, TransferRecord::Direction d);
    // A record for a request or offer that waits for the peer.
    int waitingRecord(int s, const std::string& name, TransferRecord::Direction d);
    // The file's (or the request's) record ends without the file: its row and the transcript
    // say why. Nothing happens when it has no record.
    void failRecord(int& record, const std::string& reason);
    void failFile(int f, const std::string& reason) { failRecord(files_[f].record, reason); }
    // A received file on its way to disk, its number already free.
    struct Saving {
        std::unique_ptr<platform::FileWriter> writer;
        int record = 0;
        std::string savedPath;
        std::string name;
        std::string from;  // the sender's name
        bool ended = false;
    };
    void savingEnded(Saving& saving, bool saved);
    void logTransfer(const std::string& text);
    // Whether the peer of slot s may hold one more file number (told once when not).
    bool peerMayTakeNumber(int s);
    bool receivesClipFrom(int s) const;
    // A line in the transcript, logged as a transfer too.
    void tell(const std::string& line);

    core::Context& ctx_;
    Listing& listing_;
    ClipHooks noClip_;
    ClipHooks* clip_ = &noClip_;
    std::array<OpenFile, core::fileNumberMax + 1> files_;
    std::vector<PendingTransfer> pending_;
    TransferRecords* records_ = nullptr;
    std::vector<std::unique_ptr<Saving>> saving_;
    int handoff_ = 0;           // the record of the request or offer now being answered
    std::string receivedPath_;  // where createReceived put the file it made last
    int stallWaitMs_ = stallWaitMs;
    std::vector<HeldPart> held_;
    std::vector<ResumePoint> resumePoints_;  // at most one per slot
    std::optional<std::uint64_t> resumeAt_;  // for the makeFile now being handled
    // The peers' claims and the requests that wait, at most pendingPerSlotMax of each per slot.
    PeerAsks asks_{pendingPerSlotMax};
    // Serves the queued requests once the handler that freed a number has returned.
    std::unique_ptr<platform::Timer> queueTimer_;
};

}  // namespace qb::sharing
