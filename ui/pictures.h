#pragma once
// The program's pictures, drawn rather than loaded, by key: the program's own "quinbarrow",
// the toolbar's "connect", "search", "share", "noShare" and "welcome", the tree's "fileClosed"
// and "fileOpen", and the recorder's buttons "mmPrev", "mmPlay", "mmStop" and "mmRecord". An
// unknown key gives an empty icon.

#include <QIcon>
#include <QString>

namespace qb::ui {

QIcon picture(const QString& key);

}  // namespace qb::ui
