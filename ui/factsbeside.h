#pragma once
// What the lane tells of a file beside its name in a list: its size, and in a listing the day
// it was last written. The logic keeps them in a list of its own, one entry per row ("BYTES" or
// "BYTES\tSECONDS", "" for nothing told); each row of the widget keeps them, as shown, in
// factsRole, which its RowDelegate draws as columns of their own (RowDelegate::setBesideRole).

#include <QString>
#include <string>

#include "core/field.h"

class QListWidget;

namespace qb::ui {

constexpr int factsRole = Qt::UserRole + 1;

// The entry as the row shows it: the size in this program's words ("?" when unknown), then
// after a TAB the day in this system's short form, when the entry has a time field.
QString factsText(const std::string& facts);

// The rows of w take what facts holds at the same index as it is added or set. The rows' own
// binding has made the row by then: the logic adds a row's facts after the row, or sets them.
void showFactsBeside(QListWidget* w, core::ListBox& facts);

}  // namespace qb::ui
