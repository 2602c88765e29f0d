#pragma once
// "preferences.cfg": the user's settings as eleven records, loaded at start-up and by "Load
// Preferences", written by "Save Current Preferences" and by a load that fails.

#include <string>

#include "core/context.h"

namespace qb::records {

inline constexpr const char* preferencesFileName = "preferences.cfg";

class RecordFile;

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
    // As savePreferences, and the user hears when it did not work.
    void cmdSave_Click();

private:
    std::string path() const;
    bool applyAll(RecordFile& in);
    bool applyBox(RecordFile& in, core::Field<int>& box);
    bool applyOption(RecordFile& in, int option);

    core::Context& ctx_;
};

}  // namespace qb::records
