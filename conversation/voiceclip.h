#pragma once
// The voice clip: about three seconds recorded from the sound input into one fixed file in the
// application folder, sent to one peer by the ordinary file transfer under its fixed name, and
// played there as soon as it has arrived. The transfer calls back here at the clip's points.

#include <memory>
#include <string>

#include "core/context.h"
#include "platform/recorder.h"
#include "sharing/transfers.h"

namespace qb::conversation {

// From the press on record to the save of the clip.
constexpr int clipTimerMs = 3000;

class VoiceClip : public sharing::ClipHooks {
public:
    VoiceClip(core::Context& ctx, sharing::Transfers& transfers);
    ~VoiceClip() override;
    VoiceClip(const VoiceClip&) = delete;
    VoiceClip& operator=(const VoiceClip&) = delete;

    // Start-up, once appFolder is known: the clip timer off, the recorder open on the clip
    // file, no clip arriving.
    void Form_Load();
    // Shut-down: the recording is written and the device let go.
    void Form_Unload();
    // "Send .wav Recording to Selected".
    void cmdSendSound_Click();

    // The command strings the transfer gives at the clip's points.
    void recorder(const std::string& command) override;
    bool clipTimerActive() const { return Timer2_->isActive(); }

private:
    void MMControl1_ButtonClick(platform::RecorderButton button);
    void MMControl1_Done();
    void Timer2_Timer();
    // The slot of the peer whose own entry is selected in the tree, 0 when there is none.
    int selectedRecipient();
    void cannotSend();

    core::Context& ctx_;
    sharing::Transfers& transfers_;
    platform::Recorder& MMControl1_;
    std::unique_ptr<platform::Timer> Timer2_;
};

}  // namespace qb::conversation
