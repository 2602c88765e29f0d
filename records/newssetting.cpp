/*
 * Treats the check box itself as the setting: a change by the user is written to the file at once,
 * and load sets the box from the file. The handler hooked in the constructor serves both cases, so
 * loading_ tells it which one is running.
 */
#include "records/newssetting.h"

#include "core/filenames.h"
#include "records/recordfile.h"

namespace qb::records {

NewsSetting::NewsSetting(core::Context& ctx) : ctx_(ctx) {
    ctx_.form.chkNotify.onChange([this](int v) {
        if (!loading_) save(v != 0);
    });
}

std::string NewsSetting::path() const { return ctx_.st.appFolder + core::newsSettingFileName; }

void NewsSetting::load() {
    // One record is enough. A quoted "#FALSE#" is a text, not a no, and leaves the box on.
    const auto records = readRecords(ctx_.services.files, path(), 1);
    // Only a file that says no turns news off; a missing or unreadable one leaves it on.
    const bool off = records && !records->empty() && records->front().text == "#FALSE#" &&
                     !records->front().quoted;
    // Without the flag, setting the box could run the handler and write the file during start-up.
    loading_ = true;
    ctx_.form.chkNotify = off ? 0 : 1;
    loading_ = false;
}

void NewsSetting::save(bool on) {
    if (writeRecordFile(ctx_.services.files, path(), boolRecord(on))) {
        ctx_.view.statusMessage(
            std::string(on ? "News goes to the desktop" : "No news to the desktop") +
            " while the window is in the background; kept in " + path() + ".");
        return;
    }
    ctx_.view.statusMessage("The notification setting could not be saved: " + path() +
                            " could not be written. It holds until the program ends.");
}

}  // namespace qb::records
