#include "sharing/filenames.h"

namespace qb::sharing {

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // NUL would end the name early at the operating system, which is a different name.
    return name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

std::optional<std::string> pathInFolder(const std::string& folder, std::string_view name) {
    if (!isPlainFileName(name)) return std::nullopt;
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

std::optional<std::string> pathForWireName(const std::string& folder, std::string_view name,
                                           const core::CodePage& cp) {
    // Checked as it came: the code page keeps "\\", "/", ":" and NUL as they are.
    if (!isPlainFileName(name)) return std::nullopt;
    return pathInFolder(folder, cp.toUtf8(name));
}

}  // namespace qb::sharing
