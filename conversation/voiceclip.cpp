#include "conversation/voiceclip.h"

#include <utility>

#include "core/filenames.h"
#include "core/int16.h"

namespace qb::conversation {

using platform::RecorderButton;

namespace {

const std::string noRecipient =
    "You must first select who you want to send sound to from Connections/Chat window.";
const std::string noInput =
    "There is no sound input on this computer, so nothing can be recorded. Connect a "
    "microphone and press the circle again.";
const std::string noOutput =
    "There is no sound output on this computer, so the recording cannot be played now. It is "
    "kept, and Play plays it once a sound output is connected.";

}  // namespace

VoiceClip::VoiceClip(core::Context& ctx, SendClip sendClip)
    : ctx_(ctx),
      sendClip_(std::move(sendClip)),
      MMControl1_(ctx.services.recorder),
      Timer2_(ctx.services.timers.createTimer()) {
    Timer2_->onTimeout = [this] { Timer2_Timer(); };
    MMControl1_.onButtonClick = [this](RecorderButton b) { MMControl1_ButtonClick(b); };
    MMControl1_.onDone = [this] { MMControl1_Done(); };
}

VoiceClip::~VoiceClip() {
    // The recorder outlives the node: it must not call back into a part that is gone.
    MMControl1_.onButtonClick = nullptr;
    MMControl1_.onDone = nullptr;
}

void VoiceClip::Form_Load() {
    Timer2_->stop();
    MMControl1_.setDeviceType("WaveAudio");
    MMControl1_.setFileName(ctx_.st.appFolder + std::string(core::clipFileName));
    MMControl1_.command("Open");
    ctx_.st.voiceClipPending = 0;
}

void VoiceClip::Form_Unload() {
    MMControl1_.command("Save");
    MMControl1_.command("Close");
}

void VoiceClip::recorder(const std::string& command) { MMControl1_.command(command); }

// --- Recording and playing ---------------------------------------------------------------

void VoiceClip::MMControl1_ButtonClick(RecorderButton button) {
    if (button == RecorderButton::Record) {
        // Without an input there is no recording for the timer to save.
        if (!MMControl1_.inputAvailable()) {
            ctx_.view.messageBox(noInput);
            return;
        }
        Timer2_->start(clipTimerMs);
    } else if (button == RecorderButton::Play && !MMControl1_.outputAvailable()) {
        ctx_.view.messageBox(noOutput);
    }
}

void VoiceClip::Timer2_Timer() {
    MMControl1_.command("Save");
    MMControl1_.command("Close");
    MMControl1_.command("Open");
    Timer2_->stop();
}

// The next play starts from the beginning again.
void VoiceClip::MMControl1_Done() { MMControl1_.command("Prev"); }

// --- Sending -----------------------------------------------------------------------------

int VoiceClip::selectedRecipient() {
    auto& st = ctx_.st;
    const core::TreeEntry* sel = ctx_.form.tvwConnects.selected();
    for (int k = 0; sel && k < st.slotCount; ++k) {
        st.loadSlotRecord(k);
        if (st.curName + st.curIP != sel->key) continue;
        const int slot = core::parseStrict16(st.curSlot).value_or(0);
        return slot >= 1 && slot <= st.slotCount ? slot : 0;
    }
    return 0;
}

void VoiceClip::cannotSend() {
    ctx_.view.messageBox(noRecipient);
    ctx_.form.cmdSendSoundEnabled = true;
    MMControl1_.command("Open");
}

void VoiceClip::cmdSendSound_Click() {
    const int slot = selectedRecipient();
    if (slot == 0) {
        cannotSend();
        return;
    }
    MMControl1_.command("Save");
    MMControl1_.command("Close");
    ctx_.form.cmdSendSoundEnabled = false;
    // A refusal was told to the peer; the button and the recorder wait for the end of some
    // other outgoing file, as after a clip that goes out.
    if (!sendClip_(slot)) cannotSend();
}

}  // namespace qb::conversation
