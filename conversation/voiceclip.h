#pragma once
// The voice clip: about three seconds recorded from the sound input into one fixed file in the
// application folder, sent to one peer by the ordinary file transfer under its fixed name, and
// played there as soon as it has arrived. The transfer drives the recorder at the clip's points
// (recorder), through whatever connects the two.

#include <functional>
#include <memory>
#include <string>

#include "core/context.h"
#include "platform/recorder.h"

namespace qb::conversation {

// From the press on record to the save of the clip.
constexpr int clipTimerMs = 3000;

class VoiceClip {
public:
    // Announces the clip file to the peer of slot by the file transfer: true when the
    // announcement or its refusal reached the peer, false when nothing did.
    using SendClip = std::function<bool(int slot)>;

    VoiceClip(core::Context& ctx, SendClip sendClip);
    ~VoiceClip();
    VoiceClip(const VoiceClip&) = delete;
    VoiceClip& operator=(const VoiceClip&) = delete;

    // Start-up, once appFolder is known: the clip timer off, the recorder open on the clip
    // file, no clip arriving.
    void Form_Load();
    // Shut-down: the recording is written and the device let go.
    void Form_Unload();
    // "Send .wav Recording to Selected".
    void cmdSendSound_Click();

    // The command strings the transfer gives at the clip's points: "Open", "open", "Close"
    // and "Play".
    void recorder(const std::string& command);
    bool clipTimerActive() const { return Timer2_->isActive(); }

private:
    void MMControl1_ButtonClick(platform::RecorderButton button);
    void MMControl1_Done();
    void Timer2_Timer();
    // The slot of the peer whose own entry is selected in the tree, 0 when there is none.
    int selectedRecipient();
    void cannotSend();

    core::Context& ctx_;
    SendClip sendClip_;
    platform::Recorder& MMControl1_;
    std::unique_ptr<platform::Timer> Timer2_;
};

}  // namespace qb::conversation
