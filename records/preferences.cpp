/*
 * Turns the settings into eleven records and back, in one fixed order that records(int) and
 * applyAll must share. Loading applies the records straight to the form and the state, and writes
 * the file anew when one of them is refused. To find unsaved changes, the records of this moment
 * are compared with those in the file, or with the snapshot startedUp took when there is no file.
 * That snapshot must therefore be taken after loading and before the first mayEnd.
 */
#include "records/preferences.h"

#include "conversation/chat.h"
#include "core/int16.h"
#include "records/connectionport.h"
#include "sharing/listing.h"

namespace qb::records {

std::string Preferences::path() const { return ctx_.st.appFolder + preferencesFileName; }

namespace {

// Also the limit for reading the file in changed, so whatever follows the eleventh record is no
// difference.
constexpr std::size_t preferenceRecords = 11;
// Counted from 0: the port comes second, after the name.
constexpr std::size_t portRecord = 1;

}  // namespace

std::string Preferences::records() const { return records(ctx_.st.connectionPort).file(); }

// The port is a parameter so that changed can build the same records with 0 in its place.
RecordWriter Preferences::records(int port) const {
    const auto& f = ctx_.form;
    RecordWriter out(ctx_.st.codePage);
    out.text(f.txtName.get(), "the name");
    out.number(port);
    out.number(f.ChkTransfers.get());
    out.number(f.ChkIPs.get());
    out.number(f.ChkTime.get());
    // One field becomes two records: 0 gives true and false, 1 gives false and true, and -1 gives
    // false twice.
    out.boolean(f.optShare.get() == 0);
    out.boolean(f.optShare.get() == 1);
    out.number(f.ChkUpload.get());
    // The editor's box, not welcomeMessage: an edit left with "Cancel" is what gets saved.
    out.text(ctx_.welcomeForm.txtWelcome.get(), "the welcome text");
    // Folders are written without conversion to the code page, and applyAll reads them back with
    // the nextText that converts nothing.
    out.bytes(f.Dir1.get());
    out.bytes(f.Dir2.get());
    return out;
}

bool Preferences::savePreferences() { return save(records(ctx_.st.connectionPort)); }

bool Preferences::save(const RecordWriter& out) {
    return writeRecordFile(ctx_.services.files, path(), out.file());
}

bool Preferences::cmdSave_Click() {
    // The writer is kept because its message also tells which characters the file could not hold.
    const RecordWriter out = records(ctx_.st.connectionPort);
    if (save(out)) {
        ctx_.view.statusMessage(out.saved("Preferences", path()));
        return true;
    }
    ctx_.view.statusMessage("Preferences not saved: " + path() + " could not be written.");
    ctx_.view.messageBox("Quinbarrow could not save the preferences in " + ctx_.st.appFolder +
                         "; the file there was left as it was.");
    return false;
}

void Preferences::startedUp() { startRecords_ = parseRecords(records()); }

bool Preferences::changed() const {
    // The settings are written out and parsed again, so both sides have been through the same
    // replacements. Compared directly, a name with a double quote would differ from its saved form
    // after every save.
    const std::vector<Record> now = parseRecords(records());
    const auto saved = readRecords(ctx_.services.files, path(), preferenceRecords);
    if (!saved) return now != startRecords_;
    if (*saved == now) return false;
    // A file whose port is 0 starts the node on the default port.
    if (ctx_.st.connectionPort != core::defaultPort || saved->size() <= portRecord ||
        (*saved)[portRecord].text != "0")
        return true;
    // With 0 in the file and the default port in force, the records are built again with port 0;
    // if they now match, the port was the only difference and nothing has changed.
    return *saved != parseRecords(records(0).file());
}

bool Preferences::mayEnd(std::function<void()> end) {
    // Tested first, so an end that asks again after the user's answer gets through without a
    // second question.
    if (endAgreed_) return true;
    if (asking_) return false;
    if (!changed()) return true;
    asking_ = true;
    ctx_.view.saveQuestion("Save the changed preferences before quitting?",
                           [this, end = std::move(end)](platform::SaveAnswer a) {
                               // Cleared for every answer, so that after Cancel or a failed save
                               // the next try can ask again.
                               asking_ = false;
                               if (a == platform::SaveAnswer::Cancel) return;
                               if (a == platform::SaveAnswer::Save && !cmdSave_Click()) return;
                               // Set before end runs, as end may itself come back to mayEnd.
                               endAgreed_ = true;
                               end();
                           });
    return false;
}

void Preferences::loadPreferences() {
    auto reader = ctx_.services.files.openForReadingThroughLink(path());
    if (reader) {
        RecordFile in(*reader);
        const bool whole = applyAll(in);
        // The file is closed before savePreferences writes to the same path.
        reader.reset();
        if (whole) return;
    }
    savePreferences();
}

bool Preferences::applyBox(RecordFile& in, core::Field<int>& box) {
    // A box holds 0 or 1, or 2 for its greyed state.
    const auto v = in.nextNumber();
    if (!v || *v < 0 || *v > 2) return false;
    box = *v;
    return true;
}

bool Preferences::applyOption(RecordFile& in, int option) {
    const auto on = in.nextBool();
    if (!on) return false;
    // Selecting an option clears its partner; clearing it leaves neither selected.
    auto& opt = ctx_.form.optShare;
    // Called for option 0 and then 1. With false and true, the second call selects 1; with true
    // and false, the second call finds 0 selected and leaves it.
    if (*on)
        opt = option;
    else if (opt.get() == option)
        opt = -1;
    return true;
}

bool Preferences::applyAll(RecordFile& in) {
    auto& f = ctx_.form;
    auto& st = ctx_.st;
    const auto name = in.nextText(st.codePage);
    if (!name) return false;
    f.txtName = *name;  // the name rule runs on the change
    // Read as a whole record, not with nextNumber, so that the message can show the text that was
    // refused.
    const auto portRecord = in.next();
    if (!portRecord) return false;
    const auto port = core::parseStrict16(portRecord->text);
    // 0 is what a first start saves, and start-up replaces it by the default port; any other
    // number outside the ports would leave the node without a listener.
    if (!port || (*port != 0 && !ConnectionPort::parsePort(portRecord->text))) {
        st.connectionPort = core::defaultPort;
        ctx_.view.appendTranscriptLine("The port \"" + portRecord->text + "\" in " +
                                       preferencesFileName + " is no port from 1 to 32767; port " +
                                       core::dec(core::defaultPort) + " is used.");
        return false;
    }
    st.connectionPort = *port;
    if (!applyBox(in, f.ChkTransfers) || !applyBox(in, f.ChkIPs) || !applyBox(in, f.ChkTime))
        return false;
    if (!applyOption(in, 0) || !applyOption(in, 1)) return false;
    if (!applyBox(in, f.ChkUpload)) return false;
    const auto welcome = in.nextText(st.codePage);
    if (!welcome) return false;
    st.welcomeMessage = *welcome;
    ctx_.chat->frmWelcome_Load();
    ctx_.welcomeForm.txtWelcome = *welcome;
    const auto download = in.nextText();
    // A folder that is refused counts like a broken record: the load fails and the file is
    // rewritten with the folder then in force.
    if (!download || !ctx_.listing->setDownloadFolder(*download)) return false;
    const auto share = in.nextText();
    return share && ctx_.listing->setShareFolder(*share);
}

}  // namespace qb::records
