#include "sharing/filenames.h"

#include <algorithm>

#include "records/favorites.h"
#include "records/newssetting.h"
#include "records/preferences.h"
#include "records/recentaddresses.h"

namespace qb::sharing {

namespace {

bool isControl(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 32 || b == 127;
}

// The file itself, or one its save writes beside it under the name and a suffix.
bool isOrBeside(std::string_view name, std::string_view own) {
    if (!name.starts_with(own)) return false;
    return name.size() == own.size() || name[own.size()] == '.';
}

// "Log_", the date's parts, ".", the log's number. A date part never holds a space, which
// leaves every numbered name ("Log_1_2_3 (2).4") outside.
bool isLogName(std::string_view name) {
    if (!name.starts_with("Log_") || name.find(' ') != std::string_view::npos) return false;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
    const auto number = name.substr(dot + 1);
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // NUL would end the name early at the operating system, which is a different name.
    if (name.find_first_of(std::string_view("\\/:\0", 4)) != std::string_view::npos) return false;
    return std::none_of(name.begin(), name.end(), isControl);
}

std::optional<std::string> pathInFolder(const std::string& folder, std::string_view name) {
    if (!isPlainFileName(name)) return std::nullopt;
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

bool isOwnFileName(std::string_view name, std::string_view programFile) {
    for (std::string_view own :
         {std::string_view(records::preferencesFileName),
          std::string_view(records::favoritesFileName),
          std::string_view(records::newsSettingFileName),
          std::string_view(records::recentAddressesFileName), clipFileName}) {
        if (isOrBeside(name, own)) return true;
    }
    if (!programFile.empty() && name == programFile) return true;
    return isLogName(name);
}

std::string numberedName(std::string_view name, int n) {
    // The number goes before the extension; a name whose only dot leads it has none.
    auto dot = name.rfind('.');
    if (dot == 0 || dot == std::string_view::npos) dot = name.size();
    std::string out(name.substr(0, dot));
    out += " (" + std::to_string(n) + ")";
    out += name.substr(dot);
    return out;
}

}  // namespace qb::sharing
