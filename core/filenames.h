#pragma once
// The one gate for file names that come from outside: every path built from a peer's message
// or a record is made here, from a folder of this node and a plain file name. And the names of
// the program's own files, which sharing, the records and the voice clip all keep apart.

#include <optional>
#include <string>
#include <string_view>

namespace qb::core {

// The record files of the preferences and the favourites, in the application folder.
inline constexpr const char* preferencesFileName = "preferences.cfg";
inline constexpr const char* favoritesFileName = "favorites.cfg";
// The records of the news setting and of the addresses connected to lately.
inline constexpr const char* newsSettingFileName = "notifications.cfg";
inline constexpr const char* recentAddressesFileName = "recent.cfg";
// The voice clip's file: it lives in the application folder on every node.
inline constexpr std::string_view clipFileName = "QB_SoundFile.wav";

// Not empty, not "." or "..", and free of "\", "/", ":", NUL and the other control characters
// (bytes below 32, and 127), so that it can only name a file directly in the folder it is
// joined to, and one that a user can see and type.
bool isPlainFileName(std::string_view name);

// The folder joined with name; empty when name is not a plain file name.
std::optional<std::string> pathInFolder(const std::string& folder, std::string_view name);

// A name the program keeps a file of its own under in its folder: the preferences, the
// favourites, the saved logs, the voice clip, the executable (programFile, when known), and
// the files the saves of the records and the clip
// write beside them. Judged by the name alone, in every folder: a folder
// may be the program's folder under another spelling.
bool isOwnFileName(std::string_view name, std::string_view programFile);

// The name a received file takes in its folder when name is taken: "name (2).ext", then
// "name (3).ext" and so on (n is the number in the brackets, from 2).
std::string numberedName(std::string_view name, int n);

}  // namespace qb::core
