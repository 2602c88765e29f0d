#include "records/activitylog.h"

#include <array>

#include "records/recordfile.h"
#include "sharing/filenames.h"

namespace qb::records {

namespace {

bool isSeparator(unsigned char c) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // Bytes from 0x80 up belong to letters of the locale's own script and stay.
    return c < 0x80 && !alnum;
}

// The date's three parts. The short date is split at "/" as most locales write it; a locale
// that writes it otherwise ("27.05.01", "2001-05-27") is split at its own separators instead.
std::array<std::string, 3> dateParts(std::string_view date) {
    const bool slashes = date.find('/') != std::string_view::npos;
    auto isCut = [&](unsigned char c) { return slashes ? c == '/' : isSeparator(c); };
    std::array<std::string, 3> parts;
    std::size_t i = 0;
    if (!slashes) {
        while (i < date.size() && isCut(date[i])) ++i;
    }
    for (int p = 0; p < 2; ++p) {
        while (i < date.size() && !isCut(date[i])) parts[p] += date[i++];
        // A run of separators counts as one, except that "/" counts each time.
        if (i < date.size()) ++i;
        if (!slashes) {
            while (i < date.size() && isCut(date[i])) ++i;
        }
    }
    parts[2] = std::string(date.substr(std::min(i, date.size())));
    if (!slashes) {
        while (!parts[2].empty() && isSeparator(parts[2].back())) parts[2].pop_back();
    }
    return parts;
}

// No character that a file name cannot hold, or that would make the name anything but a plain
// file name, reaches it.
std::string cleaned(std::string part) {
    for (char& c : part) {
        if (isSeparator(static_cast<unsigned char>(c))) c = '-';
    }
    return part;
}

}  // namespace

std::string ActivityLog::stamp() const {
    auto& clock = ctx_.view.clock();
    return clock.shortDate() + " " + clock.longTime();
}

void ActivityLog::Command6_Click() {
    ctx_.st.loggingEnabled = -1;
    ctx_.form.lstLogging.add("** Logging started: " + stamp());
    ctx_.view.setPanel(4, "Log: On");
    ctx_.form.cmdSaveLogEnabled = true;
}

void ActivityLog::Command5_Click() {
    ctx_.st.loggingEnabled = 0;
    ctx_.form.lstLogging.add("** Logging stopped: " + stamp());
    ctx_.view.setPanel(4, "Log: Off");
}

std::string ActivityLog::baseName(std::string_view shortDate) {
    const auto p = dateParts(shortDate);
    return "Log_" + cleaned(p[0]) + "_" + cleaned(p[1]) + "_" + cleaned(p[2]) + ".";
}

int ActivityLog::freeNumber(const std::string& base) {
    int n = 1;
    for (int tries = 0; tries < logNumbersProbed; ++tries) {
        const auto path = sharing::pathInFolder(ctx_.st.appFolder, base + std::to_string(n));
        // A name that cannot be opened for reading counts as free; a link to a log kept
        // elsewhere is a log, as the save would write through it.
        if (!path || !ctx_.services.files.openForReadingThroughLink(*path)) return n;
        ++n;
    }
    return n;
}

void ActivityLog::cmdSaveLog_Click() {
    const std::string base = baseName(ctx_.view.clock().shortDate());
    const auto path =
        sharing::pathInFolder(ctx_.st.appFolder, base + std::to_string(freeNumber(base)));
    if (!path) {
        ctx_.view.statusMessage("Log not saved: the date gives no file name; the log was kept.");
        return;
    }
    auto& list = ctx_.form.lstLogging;
    RecordWriter out(ctx_.st.codePage);
    for (const auto& line : list.items()) out.text(line, "its lines");
    if (!writeRecordFile(ctx_.services.files, *path, out.file())) {
        ctx_.view.statusMessage("Log not saved: " + *path +
                                " could not be written; the log was kept.");
        return;
    }
    list.clear();
    ctx_.view.statusMessage(out.saved("Log", *path, " and cleared"));
}

}  // namespace qb::records
