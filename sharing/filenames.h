#pragma once
// The one gate for file names that come from peers: every path built from a peer's message is
// made here, from a folder of this node and a plain file name.

#include <optional>
#include <string>
#include <string_view>

#include "core/codepage.h"

namespace qb::sharing {

// The voice clip's file: it lives in the application folder on every node.
inline constexpr std::string_view clipFileName = "QB_SoundFile.wav";

// Not empty, not "." or "..", and free of "\", "/", ":" and NUL, so that it can only name a
// file directly in the folder it is joined to.
bool isPlainFileName(std::string_view name);

// The folder joined with name; empty when name is not a plain file name.
std::optional<std::string> pathInFolder(const std::string& folder, std::string_view name);

// The same for a name as the wire carries it, in the code page: the file on disk bears the
// name in UTF-8.
std::optional<std::string> pathForWireName(const std::string& folder, std::string_view name,
                                           const core::CodePage& cp);

}  // namespace qb::sharing
