#pragma once
// The activity log: started and stopped by the user, filled by the other parts through
// addLogLine, and saved to a dated file in the application folder, which empties it.

#include <string>
#include <string_view>

#include "core/context.h"

namespace qb::records {

// Files of one day are numbered from 1; when 1 to 50 are taken, 51 is used again and again.
constexpr int logNumbersProbed = 50;

class ActivityLog {
public:
    explicit ActivityLog(core::Context& ctx) : ctx_(ctx) {}

    void Command6_Click();  // "Start Logging"
    void Command5_Click();  // "Stop Logging"
    // "Save && Clear Log". When the file cannot be written the list stays as it is.
    void cmdSaveLog_Click();

    // "Log_" and the short date's three parts, each followed by "_" but the last, then ".".
    static std::string baseName(std::string_view shortDate);
    // The first of 1 to 50 with no readable file of that number, else 51.
    int freeNumber(const std::string& base);

private:
    std::string stamp() const;

    core::Context& ctx_;
};

}  // namespace qb::records
