#pragma once
// Word that a folder's entries changed: a file was added, removed or renamed there. How often
// and how late the word comes is up to the system; one change may be told several times.

#include <functional>

namespace qb::platform {

class FolderWatch {
public:
    virtual ~FolderWatch() = default;
    std::function<void()> onChange;
};

}  // namespace qb::platform
