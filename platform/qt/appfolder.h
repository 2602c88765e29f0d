#pragma once
// Where the program keeps its own files: the executable's folder, as on a copy unpacked
// anywhere; for a copy put in place by the install step, or when the executable's folder
// cannot be written, the per-user data folder instead.

#include <QString>

namespace qb::platform::qt {

// True when a file can be made in folder right now.
bool canWriteIn(const QString& folder);

// True for a copy the install step put in place: its desktop menu entry lies in the share
// folder beside the program's bin folder (/usr/bin and /usr/share/applications, say).
bool isInstalledCopy(const QString& programFolder);

// programFolder when it can be written and is not an installed copy's, else the per-user data
// folder (made when missing). Stays programFolder when neither can be written: the node then
// runs without saving.
QString chooseAppFolder(const QString& programFolder, const QString& userDataFolder);

}  // namespace qb::platform::qt
