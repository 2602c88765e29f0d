/*
 * Moves the recorder and the send button through a clip's transfer: arriving closes the recorder,
 * disables the button and marks a clip pending, and fileSaved undoes all three and plays the clip.
 * The remaining checks turn away a second clip from the same peer or one that grows too long.
 */
#include "sharing/clipsteps.h"

#include "core/bounds.h"
#include "core/filenames.h"

namespace qb::sharing {

bool ClipSteps::isClip(std::string_view name) { return name == core::clipFileName; }

std::optional<std::string> ClipSteps::path() const {
    return core::pathInFolder(ctx_.st.appFolder, core::clipFileName);
}

std::string ClipSteps::folderFor(const std::string& name) const {
    return isClip(name) ? ctx_.st.appFolder : ctx_.form.Dir1.get();
}

void ClipSteps::fileSent() {
    clip_->recorder("Open");
    ctx_.form.cmdSendSoundEnabled = true;
}

std::optional<std::string> ClipSteps::arriving() {
    clip_->recorder("Close");
    ctx_.form.cmdSendSoundEnabled = false;
    ctx_.st.voiceClipPending = -1;
    return path();
}

void ClipSteps::fileSaved(const std::string& name, const std::string& from) {
    auto& st = ctx_.st;
    // With no clip pending, a save leaves the recorder and the button alone.
    if (st.voiceClipPending == 0) return;
    clip_->recorder("open");
    ctx_.form.cmdSendSoundEnabled = true;
    st.voiceClipPending = 0;
    clip_->recorder("Play");
    // The clip may play at the end of another download, whose sender is not the clip's.
    ctx_.view.news({platform::News::Kind::ClipPlayed, isClip(name) ? from : std::string(), {}, {}});
}

bool ClipSteps::refuseSecond(const FileTable& table, int s) {
    if (!table.receives(s, core::clipFileName)) return false;
    core::tellOverstep(
        ctx_, s, core::Overstep::SecondClip,
        "sent a voice clip while another of its clips was arriving; it was refused.");
    return true;
}

bool ClipSteps::overLength(const OpenFile& file, std::size_t bytes) {
    // Subtracting from the limit avoids a sum that could wrap. It needs file.written to be within
    // the limit already, so ask before each chunk is written.
    return isClip(file.name) && bytes > core::unaskedClipBytesMax - file.written;
}

void ClipSteps::sayOverLength(int s) {
    core::tellOverstep(ctx_, s, core::Overstep::LongClip,
                       "sent a voice clip longer than " +
                           std::to_string(core::unaskedClipBytesMax / (1024 * 1024)) +
                           " MiB; it was given up and removed.");
}

}  // namespace qb::sharing
