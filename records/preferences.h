#pragma once
// "preferences.cfg": the user's settings as eleven records, loaded at start-up and by "Load
// Preferences", written by "Save Current Preferences" and by a load that fails.

#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "records/recordfile.h"

namespace qb::records {

inline constexpr const char* preferencesFileName = "preferences.cfg";

class Preferences {
public:
    explicit Preferences(core::Context& ctx) : ctx_(ctx) {}

    // Each record is applied as soon as it is read, so a file that breaks off keeps what came
    // before; then the settings as they stand are written back, all eleven records.
    void loadPreferences();
    // False when the file could not be written; the old file and the settings stay.
    bool savePreferences();
    // The eleven records of the settings at this moment.
    std::string records() const;

    void cmdLoadPreferences_Click() { loadPreferences(); }
    // As savePreferences; the status bar says where the file went, and a box when it did not
    // work. False then.
    bool cmdSave_Click();

    // The end of the start-up: with no file to compare with, the settings are compared with
    // these.
    void startedUp();
    // Whether the settings differ from what the file holds (port 0 there is the default port
    // here, as at start-up); with no file, from the settings at the end of the start-up.
    bool changed() const;
    // The user ends the program. True when it may end at once. Otherwise the question
    // whether to save the changes is up, asked once however often the user tries, and end
    // runs when the answer lets the program end: Save that worked, or Don't Save. Cancel, or
    // a save that failed, keeps it running; a later try asks again.
    bool mayEnd(std::function<void()> end);

private:
    std::string path() const;
    RecordWriter records(int port) const;
    bool save(const RecordWriter& out);
    bool applyAll(RecordFile& in);
    bool applyBox(RecordFile& in, core::Field<int>& box);
    bool applyOption(RecordFile& in, int option);

    core::Context& ctx_;
    std::vector<Record> startRecords_;
    bool asking_ = false;
    bool endAgreed_ = false;
};

}  // namespace qb::records
