/*
 * Splits a peer's message at its commas, one field per call, and makes a peer's text fit to show
 * in a message box when no comma is found.
 */
#include "core/wire.h"

namespace qb::core {

std::string boxedForeignText(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string shown;
    std::size_t taken = 0;
    for (; taken < text.size(); ++taken) {
        const auto c = static_cast<unsigned char>(text[taken]);
        const bool control = c < 0x20 || c == 0x7F;
        // Checked before writing, so an escape is never cut: with 198 characters shown, a control
        // byte would make 202 and ends the loop.
        if (shown.size() + (control ? 4 : 1) > boxForeignCharsMax) break;
        if (control) {
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 0xF];
        } else {
            shown += static_cast<char>(c);
        }
    }
    // The text is UTF-8: a character is not cut in two.
    while (taken < text.size() && taken > 0 &&
           (static_cast<unsigned char>(text[taken]) & 0xC0) == 0x80) {
        // After 199 ASCII bytes, a two-byte character stops the loop between its halves; stepping
        // back to 199 drops its first byte.
        --taken;
        shown.pop_back();
    }
    if (taken < text.size())
        shown += " ... (" + std::to_string(text.size() - taken) + " more characters)";
    return shown;
}

bool cutString(std::string& first, std::string& rest, platform::View& errors) {
    const auto p = rest.find(',');
    if (p == std::string::npos) {
        errors.messageBox("cutString error #1", platform::BoxOrigin::Network);
        errors.messageBox(boxedForeignText(rest), platform::BoxOrigin::Network);
        return false;
    }
    // A leading comma gives an empty field and still succeeds.
    first = rest.substr(0, p);
    rest.erase(0, p + 1);
    return true;
}

}  // namespace qb::core
