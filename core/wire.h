#pragma once
// Splitting a message into its fields.

#include <string>

#include "platform/view.h"

namespace qb::core {

// Cuts the text before the first comma of rest into first and keeps what follows in rest.
// When rest holds no comma nothing changes, the two error boxes are shown (without waiting),
// and the result is false so the caller can drop a malformed message.
bool cutString(std::string& first, std::string& rest, platform::View& errors);

}  // namespace qb::core
