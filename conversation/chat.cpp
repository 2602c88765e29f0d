#include "conversation/chat.h"

#include "core/contacts.h"
#include "core/dispatcher.h"

namespace qb::conversation {

Chat::Chat(core::Context& ctx) : ctx_(ctx) {
    auto& d = *ctx_.dispatcher;
    d.handle("print", [this](int s, std::string r) { print(s, r); });
    d.handle("welcome", [this](int s, std::string) { welcome(s); });
    d.handle("printWelcome", [this](int s, std::string r) { printWelcome(s, r); });
}

void Chat::broadcastChat() {
    auto& st = ctx_.st;
    const std::string message = "print," + ctx_.form.txtSend.get();
    for (int s = 1; s <= st.slotCount; ++s) {
        // A slot still connecting cannot take data yet; it is skipped.
        if (st.slotState(s) != platform::kStateClosed) ctx_.transport.sendToSlot(s, message);
    }
}

void Chat::cmdSend_Click() {
    broadcastChat();
    // Only a peer on the plain wire got the line in the code page.
    if (ctx_.transport.anyPlainOut()) ctx_.view.sayNotSent("txtSend");
    // The box is read by broadcastChat and again here, so it is cleared only afterwards.
    ctx_.view.appendTranscriptLine("Me: " + ctx_.form.txtSend.get());
    ctx_.form.txtSend = "";
    ctx_.view.focusSend();
}

bool Chat::txtSend_KeyPress(int keyAscii) {
    if (keyAscii != 13) return false;
    cmdSend_Click();
    return true;
}

void Chat::print(int slot, const std::string& text) {
    ctx_.st.loadSlotRecord(slot - 1);
    ctx_.view.appendTranscriptLine(ctx_.st.curName + ": " + text);
    ctx_.view.news({platform::News::Kind::Chat, ctx_.st.curName, text, {}});
    // The page stays where the user is: a peer's line waits there, counted on its tab.
    ctx_.view.offerFocusSend();
}

void Chat::welcome(int slot) {
    // The peer answered this node's introduction and stays on the plain wire: it read the name
    // in the code page, and reads the welcome text so.
    if (!ctx_.transport.laneOut(slot)) {
        ctx_.view.sayNotSentTo(slot, "the name", ctx_.form.txtName.get());
        ctx_.view.sayNotSentTo(slot, "the welcome text", ctx_.st.welcomeMessage);
    }
    ctx_.transport.sendToSlot(slot, "printWelcome," + ctx_.st.welcomeMessage);
}

void Chat::printWelcome(int slot, const std::string& text) {
    // Read from the node table without making the slot the current record.
    const auto row = static_cast<std::size_t>(4 * (slot - 1));
    const auto& nodes = ctx_.st.lstNodes;
    // A welcome reads like a line of the user's own node unless it says whose it is.
    if (!text.empty() && row < nodes.size() && !nodes[row].empty())
        ctx_.view.plainTranscriptLine("The welcome message of " + nodes[row] + ":");
    ctx_.view.appendTranscriptLine(text);
    ctx_.view.news(
        {platform::News::Kind::Welcome, row < nodes.size() ? nodes[row] : std::string(), text, {}});
    ctx_.view.offerFocusSend();
    ctx_.contacts->welcomeAnswered(slot);
}

void Chat::frmWelcome_Load() {
    auto& w = ctx_.welcomeForm;
    // While loaded is set the box keeps its text, even after a Cancel.
    if (w.loaded) return;
    w.loaded = true;
    w.txtWelcome = ctx_.st.welcomeMessage;
}

void Chat::frmWelcome_Done() {
    ctx_.st.welcomeMessage = ctx_.welcomeForm.txtWelcome.get();
    ctx_.welcomeForm.visible = false;
}

void Chat::frmWelcome_Cancel() { ctx_.welcomeForm.visible = false; }

}  // namespace qb::conversation
