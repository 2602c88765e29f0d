#pragma once
// Splitting a message into its fields.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/view.h"

namespace qb::core {

// The most characters of a peer's text that one box shows.
inline constexpr std::size_t boxForeignCharsMax = 200;

// A peer's text as a box shows it: control characters written out ("\x07", "\x0D"), at most
// boxForeignCharsMax characters of that, and when more was sent, a note of how many more. So
// no peer fills a box, or the screen, with whatever its bytes are.
std::string boxedForeignText(std::string_view text);

// Cuts the text before the first comma of rest into first and keeps what follows in rest.
// When rest holds no comma nothing changes, the two error boxes are shown (without waiting),
// and the result is false so the caller can drop a malformed message.
bool cutString(std::string& first, std::string& rest, platform::View& errors);

}  // namespace qb::core
