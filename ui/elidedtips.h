#pragma once
// Lets a view shorten its entries in the middle, so that both ends of a long name stay in
// sight, and shows an entry shortened that way whole as its tooltip; an entry that fits keeps
// whatever tooltip it has.

#include <QStyledItemDelegate>

class QAbstractItemView;

namespace qb::ui {

class ElidedTips : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Whether the entry's text is shortened where the view draws it.
    static bool shortened(const QStyleOptionViewItem& option, const QModelIndex& index);

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// The view's entries lose their middle rather than their end; it never scrolls sideways.
void elideInTheMiddle(QAbstractItemView* view);

}  // namespace qb::ui
