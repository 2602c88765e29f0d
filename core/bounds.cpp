/*
 * Checks what a peer sends against its limits and tells the user about an excess. A received field
 * goes to boundField, which cleans it, cuts it by the measure of the slot's wire and reports a cut
 * through refuse. refuse asks the transport whether this kind is new for the slot before it writes
 * a line.
 */
#include "core/bounds.h"

#include "core/codepage.h"

namespace qb::core {

std::string peerLabel(Context& ctx, int slot) {
    auto& st = ctx.st;
    // Each slot owns four entries of lstNodes, the name first: slot 3 starts at 8. Slot 0 would
    // wrap to a huge index, so the next line tests the slot too.
    const auto row = static_cast<std::size_t>(4 * (slot - 1));
    std::string name = slot >= 1 && row < st.lstNodes.size() ? st.lstNodes[row] : std::string();
    std::string ip = st.slotState(slot) != platform::kStateClosed
                         ? st.Winsock1[static_cast<std::size_t>(slot)]->remoteHostIP()
                         : std::string();
    if (name.empty()) return "A peer (" + ip + ")";
    return name + " (" + ip + ")";
}

void refuse(Context& ctx, int slot, Refusal kind, const std::string& what) {
    if (!ctx.transport.firstRefusal(slot, static_cast<unsigned>(kind))) return;
    ctx.view.appendTranscriptLine(peerLabel(ctx, slot) + " " + what);
}

bool cutToBytes(std::string& text, std::size_t max) {
    if (text.size() <= max) return false;
    // Cutting "aé" (3 bytes) to 2 would land inside "é", so end steps back to 1 and "a" remains.
    std::size_t end = max;
    // A continuation byte (10xxxxxx) belongs to the character before it.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return true;
}

std::size_t wireBytes(Context& ctx, int slot, std::string_view text) {
    return ctx.transport.laneIn(slot) ? text.size() : utf8Length(text);
}

bool fileNameFits(Context& ctx, int slot, std::string_view name) {
    // On the plain wire a character is a byte: no name of fewer bytes holds more of them.
    return name.size() <= fileNameBytesMax || wireBytes(ctx, slot, name) <= fileNameBytesMax;
}

namespace {

// Cuts text to max characters; true when it was longer.
bool cutToCharacters(std::string& text, std::size_t max) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars++ == max) {
            text.resize(i);
            return true;
        }
    }
    return false;
}

}  // namespace

void boundField(Context& ctx, int slot, std::string& field) {
    // Controls go first: U+FFFD takes three bytes, so replacing after the cut could push a field
    // past the limit again.
    replaceControls(field);
    const bool cut = ctx.transport.laneIn(slot) ? cutToBytes(field, peerNameBytesMax)
                                                : cutToCharacters(field, peerNameBytesMax);
    if (!cut) return;
    refuse(ctx, slot, Refusal::LongField,
           "sent a name or field longer than " + std::to_string(peerNameBytesMax) +
               " bytes; only its first " + std::to_string(peerNameBytesMax) + " bytes are kept.");
}

}  // namespace qb::core
