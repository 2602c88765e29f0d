#pragma once
// A line that offers what a list holds as the user types (its entries that begin with the
// text so far, newest first), following the list as it changes; Down opens the whole list.

#include "core/field.h"

class QLineEdit;

namespace qb::ui {

void offerFromList(QLineEdit* line, core::ListBox& list);

}  // namespace qb::ui
