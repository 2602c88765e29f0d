#pragma once
// How many transcript lines wait unread, as a small round mark beside a tab's caption; the
// caption itself stays as it is. The mark shows while the count is above 0.

#include <QString>

#include "core/field.h"

class QTabWidget;

namespace qb::ui {

void bindUnreadMark(QTabWidget* tabs, int page, core::Field<int>& count);

// The mark's text: the count, or "999+" beyond that.
QString unreadText(int count);

}  // namespace qb::ui
