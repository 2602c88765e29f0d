#pragma once
// The voice clip's steps in a transfer, all in one place. The clip is an ordinary file under a
// fixed name in the application folder, sent and received by the file transfer; at its points
// the transfer drives the clip's recorder and the send button.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "sharing/filetable.h"

namespace qb::sharing {

// The voice clip's recorder, as far as a transfer drives it: the command strings "Open",
// "open", "Close" and "Play". Whoever builds the node connects it to the clip; by default
// nothing happens.
class ClipHooks {
public:
    virtual ~ClipHooks() = default;
    virtual void recorder(const std::string& command) { (void)command; }
};

class ClipSteps {
public:
    explicit ClipSteps(core::Context& ctx) : ctx_(ctx) {}

    void setHooks(ClipHooks* hooks) { clip_ = hooks ? hooks : &noClip_; }
    static bool isClip(std::string_view name);

    // The clip file, to be sent.
    std::optional<std::string> path() const;
    // The folder a received file of that name goes to (and whose disk must hold it).
    std::string folderFor(const std::string& name) const;
    // A file has been sent whole: the recorder takes the clip file again, and another clip may
    // be sent.
    void fileSent();
    // A clip begins to arrive: the recorder lets go of the clip file, no clip can be sent
    // until it has been played, and this is where it is written.
    std::optional<std::string> arriving();
    // A received file (of name, from the peer named from) has gone to disk: a clip that was
    // arriving is played, and that is news.
    void fileSaved(const std::string& name, const std::string& from);
    // A second clip while one from the same peer still arrives is refused (told once).
    bool refuseSecond(const FileTable& table, int s);
    // Whether a chunk of bytes more makes a clip longer than a peer may send unasked.
    static bool overLength(const OpenFile& file, std::size_t bytes);
    // The transcript says (once) that the peer of s sent a clip too long.
    void sayOverLength(int s);

private:
    core::Context& ctx_;
    ClipHooks noClip_;
    ClipHooks* clip_ = &noClip_;
};

}  // namespace qb::sharing
