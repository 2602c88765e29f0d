#include "ui/elidedtips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>
#include <QTreeView>

namespace qb::ui {

bool ElidedTips::shortened(const QStyleOptionViewItem& option, const QModelIndex& index) {
    QStyleOptionViewItem opt = option;
    opt.features |= QStyleOptionViewItem::HasDisplay;
    opt.text = index.data(Qt::DisplayRole).toString();
    if (index.data(Qt::DecorationRole).isValid())
        opt.features |= QStyleOptionViewItem::HasDecoration;
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    // The style keeps a margin on each side of the text inside that rectangle.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
    return opt.fontMetrics.horizontalAdvance(opt.text) > text.width() - 2 * margin;
}

bool ElidedTips::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                           const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!event || event->type() != QEvent::ToolTip || !index.isValid() || !shortened(option, index))
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString tip = index.data(Qt::DisplayRole).toString().toHtmlEscaped();
    // A tooltip of the entry's own follows its whole name.
    const QString own = index.data(Qt::ToolTipRole).toString();
    if (!own.isEmpty()) tip += QStringLiteral("<br>") + own.toHtmlEscaped();
    QToolTip::showText(event->globalPos(),
                       QStringLiteral("<p style='white-space:pre'>%1</p>").arg(tip), view);
    return true;
}

void elideInTheMiddle(QAbstractItemView* view) {
    view->setTextElideMode(Qt::ElideMiddle);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A tree's one column is as wide as the view, never as its longest entry.
    if (auto* tree = qobject_cast<QTreeView*>(view)) {
        tree->header()->setStretchLastSection(true);
        tree->header()->setSectionResizeMode(QHeaderView::Stretch);
    }
    view->setItemDelegate(new ElidedTips(view));
}

}  // namespace qb::ui
