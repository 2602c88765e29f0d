#pragma once
// Keeps an item view's current row on the row the logic has selected, at a constant cost per
// change however many rows the view holds. Bringing a row into sight makes the view lay out
// every row first; done after each row added, filling a list cost the square of its rows.
// So the current row is set at once with the view's own scrolling held back, and the view
// scrolls to it once, when the event loop has run what is already queued.

#include <QModelIndex>
#include <QObject>
#include <functional>

class QAbstractItemView;

namespace qb::ui {

class SelectionFollower : public QObject {
    Q_OBJECT
public:
    // wanted gives the row the logic has selected, invalid for none. Lives as a child of the
    // view.
    SelectionFollower(QAbstractItemView* view, std::function<QModelIndex()> wanted);

    // The logic's selection may have changed: the view's current row follows now, and the
    // scroll is due at the end of this event-loop turn.
    void follow();

private:
    void scroll();

    QAbstractItemView* view_;
    std::function<QModelIndex()> wanted_;
    bool scrollDue_ = false;
};

}  // namespace qb::ui
