/*
 * Turns boxes and questions into event lines handed to the sink, with the text made printable by
 * escaped(), so a text of several lines still gives one event. Save questions go through
 * question() and share its delayed answer.
 */
#include "recordingview.h"

#include <QTimer>

namespace qb::e2e {

std::string escaped(const std::string& text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            // High digit first: a line feed becomes \x0a. The unsigned c keeps the index within
            // hex for bytes of 0x80 and up.
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

void RecordingView::messageBox(const std::string& text, platform::BoxOrigin origin) {
    ++boxes_;
    emit_(std::string(origin == platform::BoxOrigin::Network ? "box network " : "box user ") +
          escaped(text));
}

void RecordingView::question(const std::string& text, std::function<void(bool)> answer) {
    emit_("question " + escaped(text));
    // Never inside the handler that asked.
    QTimer::singleShot(0, [answer = std::move(answer)] { answer(true); });
}

void RecordingView::saveQuestion(const std::string& text,
                                 std::function<void(platform::SaveAnswer)> answer) {
    question(text, [answer = std::move(answer)](bool) { answer(platform::SaveAnswer::Save); });
}

}  // namespace qb::e2e
