#include "records/preferences.h"

#include "conversation/chat.h"
#include "core/int16.h"
#include "records/connectionport.h"
#include "records/recordfile.h"
#include "sharing/listing.h"

namespace qb::records {

std::string Preferences::path() const { return ctx_.st.appFolder + preferencesFileName; }

std::string Preferences::records() const {
    const auto& f = ctx_.form;
    std::string out;
    const auto& cp = ctx_.st.codePage;
    out += textRecord(f.txtName.get(), cp);
    out += numberRecord(ctx_.st.connectionPort);
    out += numberRecord(f.ChkTransfers.get());
    out += numberRecord(f.ChkIPs.get());
    out += numberRecord(f.ChkTime.get());
    out += boolRecord(f.optShare.get() == 0);
    out += boolRecord(f.optShare.get() == 1);
    out += numberRecord(f.ChkUpload.get());
    // The editor's box, not welcomeMessage: an edit left with "Cancel" is what gets saved.
    out += textRecord(ctx_.welcomeForm.txtWelcome.get(), cp);
    out += textRecord(f.Dir1.get());
    out += textRecord(f.Dir2.get());
    return out;
}

bool Preferences::savePreferences() {
    return writeRecordFile(ctx_.services.files, path(), records());
}

void Preferences::cmdSave_Click() {
    if (savePreferences()) return;
    ctx_.view.messageBox("Quinbarrow could not save the preferences in " + ctx_.st.appFolder +
                         "; the file there was left as it was.");
}

void Preferences::loadPreferences() {
    auto reader = ctx_.services.files.openForReadingThroughLink(path());
    if (reader) {
        RecordFile in(*reader);
        const bool whole = applyAll(in);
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
    if (!download || !ctx_.listing->setDownloadFolder(*download)) return false;
    const auto share = in.nextText();
    return share && ctx_.listing->setShareFolder(*share);
}

}  // namespace qb::records
