#pragma once
// Moving one file between two connected nodes: the receiver asks (requestFile) or the sender
// offers (uploadingFile), the sender announces the file under its number (makeFile), the
// receiver creates it under its own (setupFile), the chunks follow (moreFile), and fileDone
// ends it. On the plain wire each chunk goes only when the one before it has been written
// (sendFile). On the lane the announcement carries the size, the chunks stream in frames up
// to a window ahead of their answers that grows with the path, fileDone carries the whole
// file's hash, and a download cut off can be continued (resumeFile, resumeFrom);
// docs/protocol.md has the lane.
//
// Transfers handles the verbs and drives each file from its ask to its end; what it keeps is
// in parts of its own: the file-number table (FileTable), the rows of the transfers list
// (TransferRows), the asks this node has sent (Unanswered) and those of its peers (PeerAsks),
// the kept parts of downloads (HeldParts), and the voice clip's steps (ClipSteps). Its own code
// is in three files by side: the asks and ends here, sending.cpp, receiving.cpp.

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
#include "sharing/clipsteps.h"
#include "sharing/filehash.h"
#include "sharing/filetable.h"
#include "sharing/heldparts.h"
#include "sharing/peerasks.h"
#include "sharing/transferrecords.h"
#include "sharing/transferrows.h"
#include "sharing/unanswered.h"

namespace qb::core {
class Connections;
class Dispatcher;
}  // namespace qb::core

namespace qb::sharing {

class Listing;

// An announced file whose receiver never answers gives its number back after this long.
constexpr int setupWaitMs = 60'000;
// A transfer on whose other side nothing happens for this long is given up on both sides: the
// peer has gone silent without closing, or its side of the transfer ended without a word.
constexpr int stallWaitMs = 120'000;
// A received file whose name is taken is saved as "name (2).ext", "name (3).ext" and so on up
// to this number; beyond it, it is not saved.
constexpr int numberedNamesMax = 1000;
// A sender checks the part of a file a receiver holds against the file this many bytes at a
// time, each step when the node is free: a large part never holds the node for long.
constexpr std::size_t rangeCheckStepBytes = 4 * 1024 * 1024;

class Transfers : public core::Expectations {
public:
    // Hears of every slot whose connection ends (slotClosed).
    Transfers(core::Context& ctx, core::Dispatcher& dispatcher, core::Connections& connections,
              Listing& listing);

    void setClipHooks(ClipHooks* hooks) { clip_.setHooks(hooks); }
    // Where each transfer's progress and end are reported; none by default.
    void setRecords(TransferRecords* records) { rows_.setRecords(records); }
    // How long a transfer may wait for the other side's next step (stallWaitMs by default).
    void setStallWaitMs(int ms) { stallWaitMs_ = ms; }

    // "Request Selected File" and "Upload Selected".
    void cmdRequestFile_Click();
    void cmdUpload_Click();
    // The user asks the peer of slot for the file name: a file of that name in the download
    // folder makes the node ask first whether to replace it, keep both or cancel.
    void requestFrom(int slot, const std::string& name);
    // The same from a row of the peer's listing (double-click): from the peer whose listing
    // it is while that connection lasts, else as "Request Selected File" does.
    void lstFiles_DblClick(int row);

    enum class Announce {
        Announced,  // makeFile went out
        Refused,    // the file cannot be served; the peer was told so
        SendFailed  // nothing reached the peer
    };
    // Opens the voice clip in appFolder for sending to slot and announces it.
    Announce sendClip(int slot);
    // The lowest free file number, 0 when all are in use.
    int findFreeFileNumber() const { return table_.findFree(); }
    // The slot's connection is gone: its files are closed (a file being received is thrown
    // away), their numbers freed and what was awaited on it forgotten.
    void slotClosed(int slot);
    // The same, saying why in the rows and the transcript of the transfers it ends.
    void slotClosed(int slot, const std::string& reason);
    // The user cancels the transfer of the record. The plain wire has no word for it: a file
    // being received is thrown away and no more of it is asked for, a file being sent gets no
    // more chunks; the peer is told in a line of chat, and its side ends when its wait does.
    void cancel(int record);

    bool isOpenForSending(int f) const override { return table_.isOpenForSending(f); }
    bool isOpenForReceiving(int f) const override { return table_.isOpenForReceiving(f); }

    // The end of the run: the parts of downloads cut off are removed from the disk.
    void dropHeldParts() { held_.dropAll(); }

    // This node's requests and offers that the peers have not answered yet.
    const std::vector<UnansweredAsk>& unanswered() const { return unanswered_.all(); }
    // Downloads cut off on the lane, kept to be continued; oldest first.
    const std::vector<HeldPart>& heldParts() const { return held_.parts(); }
    // Files being sent or received, and received files still on their way to disk.
    int openFileCount() const;
    // The claims and waiting requests the peers hold here.
    const PeerAsks& peerAsks() const { return asks_; }

private:
    using Direction = UnansweredAsk::Direction;

    // --- The asks (transfers.cpp) ---
    void uploadingFile(int s, const std::string& name);
    void requestFile(int s, const std::string& name);
    // Asks the peer on slot s for the file and waits for it with a row of its own; keepBoth:
    // a file of that name in the download folder stays, and this one takes a free name.
    void requestFile(int s, const std::string& name, bool keepBoth);
    // Serves the requests that wait, as far as their peers' shares of the numbers allow; soon:
    // once the handler now running has returned.
    void serveWaiting();
    void serveWaitingSoon();
    // Serves a request: the file is announced, or the peer told why not.
    void serveRequest(int s, const std::string& name, int record,
                      const std::optional<ResumeClaim>& claim);
    // Whether the peer of slot s may hold one more file number (told once when not).
    bool peerMayTakeNumber(int s);
    // The peer's next step for file f must come within waitMs, or the transfer ends.
    void awaitPeer(int f, int waitMs);
    void release(int f);
    // Refuses the peer's request for name with the plain notice; on the lane, refusedFile
    // follows with why (fields::refusal) so that the peer's row ends at once.
    // False when the notice could not be sent.
    bool refuse(int s, const std::string& name, const std::string& notice, std::string_view why);
    // refusedFile from the peer: the request for that name it refuses ends its row.
    void refusedFile(int s, std::string rest);
    void failFile(int f, const std::string& reason) { rows_.fail(table_[f].record, reason); }

    // --- Sending (sending.cpp) ---
    void setupFile(int s, std::string rest);
    void sendFile(int s, const std::string& rest);
    void resumeFile(int s, std::string rest);
    // Opens the file at path (none: it cannot be served) and announces it under name; claim:
    // what the receiver holds of it already.
    Announce announce(int s, const std::string& name, const std::optional<std::string>& path,
                      const std::optional<ResumeClaim>& claim = std::nullopt);
    // Sends the announcement of file f and waits for the receiver's setupFile.
    Announce sendAnnouncement(int s, int f, const std::string& makeFile);
    // Ahead: in front of what waits to go out on the slot.
    void sendNextChunk(int s, int f, bool ahead = false);
    // On the lane: chunks go without waiting for each answer, up to the file's window of them
    // unanswered; each sendFile gives credit for one more, and grows the window while the
    // path holds more than it.
    void streamChunks(int s, int f);
    // Reads the file's next chunk of at most bytes; none when it cannot be read (the transfer
    // is then released). An empty chunk: the file has ended.
    std::optional<std::string> nextChunk(int f, std::size_t bytes);
    // File f can no longer be read: its transfer fails and is released.
    void unreadable(int f);
    // The file has been sent whole: fileDone (on the lane with the file's hash after it), and
    // the file closes.
    void sendDone(int s, int f, bool ahead);
    // Sending file f: checks the receiver's claim against the file's first bytes, a step at a
    // time, before its makeFile (announcement) goes.
    void checkClaim(int f, const ResumeClaim& claim, const std::string& path,
                    std::string announcement);
    // The check's next step. At its end, when the claim matches, the sender says so and goes
    // on after those bytes; otherwise the file is read again from its start. Then the file is
    // announced.
    void checkStep(int f);

    // --- Receiving (receiving.cpp) ---
    void makeFile(int s, std::string rest);
    void moreFile(int s, std::string_view text);
    void fileDone(int s, const std::string& rest);
    void resumeFrom(int s, std::string rest);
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
    // On the lane: whether a file of size bytes fits the disk it would be written to; when not,
    // the user is told and the file is not made.
    bool fitsOnDisk(const std::string& name, std::uint64_t size);
    // On the lane: whether fileDone's hash, when it has one, is that of what was written.
    bool sameAsSent(const OpenFile& file, std::string_view sentHash) const;
    void writeChunk(int s, int f, std::string_view chunk);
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
    // "Bob,10.0.0.2": the peer of slot s as a kept part remembers it.
    std::string peerOf(int s);
    // Sends requestFile for name, after resumeFile when a part of it from this peer is kept.
    bool askFor(int s, const std::string& name);
    // The kept part of name from the peer of slot s for the download folder now.
    HeldParts::Iterator heldPart(int s, const std::string& name);
    // A download cut off: what it received is kept when it may be continued.
    void keepPart(int f);
    // Receiving file f on slot s: the writer of its kept part, continued where the sender
    // continues (resumeAt_); none when there is no such part or the sender starts from the
    // beginning (the part then goes). note: the transcript's line for it.
    std::unique_ptr<platform::FileWriter> continueReceived(int s, int f, std::string& note);

    core::Context& ctx_;
    Listing& listing_;
    TransferRows rows_{ctx_};
    FileTable table_{ctx_.st, ctx_.transport};
    Unanswered unanswered_{ctx_.transport, rows_};
    // The peers' claims and the requests that wait for a file number.
    PeerAsks asks_{claimsPerSlotMax};
    HeldParts held_{ctx_.services.files};
    ClipSteps clip_{ctx_};
    std::vector<std::unique_ptr<Saving>> saving_;
    std::string receivedPath_;  // where createReceived put the file it made last
    int stallWaitMs_ = stallWaitMs;
    std::optional<std::uint64_t> resumeAt_;  // for the makeFile now being handled
    // Serves the waiting requests once the handler that freed a number has returned.
    std::unique_ptr<platform::Timer> waitingTimer_;
};

}  // namespace qb::sharing
