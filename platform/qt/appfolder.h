#pragma once
// Where the program keeps its own files: the executable's folder, as on a copy unpacked
// anywhere; when that folder cannot be written (a copy installed for the whole system), the
// per-user data folder instead.

#include <QString>

namespace qb::platform::qt {

// True when a file can be made in folder right now.
bool canWriteIn(const QString& folder);

// programFolder when it can be written, else the per-user data folder (made when missing).
// Stays programFolder when neither can be written: the node then runs without saving.
QString chooseAppFolder(const QString& programFolder, const QString& userDataFolder);

}  // namespace qb::platform::qt
