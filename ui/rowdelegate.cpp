#include "ui/rowdelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QListView>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace qb::ui {

namespace {

constexpr char16_t tabSign = 0x2409;

// A file name from a peer may hold any byte; a control character would otherwise draw as
// nothing at all, or break the row. A TAB that is still here is part of a field.
QString visible(QString s) {
    for (QChar& c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20)
            c = QChar(static_cast<char16_t>(0x2400 + u));
        else if (u == 0x7F)
            c = QChar(static_cast<char16_t>(0x2421));
    }
    return s;
}

// Tooltips take text that looks like markup for markup.
QString plainTip(const QStringList& lines) {
    QStringList escaped;
    for (const QString& l : lines) escaped << l.toHtmlEscaped();
    return QStringLiteral("<p style='white-space:pre'>") + escaped.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

// The width a text takes when drawn, rounded up: the whole-pixel advance can be a fraction
// short of it, and the text would then be shortened although its column was made to fit it.
int widthOf(const QFont& font, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QStyle* styleOf(const QStyleOptionViewItem& option) {
    return option.widget ? option.widget->style() : QApplication::style();
}

}  // namespace

RowDelegate::RowDelegate(int columns, QString lastSample, double middleShare, QObject* parent)
    : QStyledItemDelegate(parent),
      columns_(std::max(1, columns)),
      lastSample_(std::move(lastSample)),
      middleShare_(middleShare) {}

QStringList RowDelegate::fields(const QString& text) const {
    if (columns_ == 1) return {visible(text)};
    QStringList parts = text.split(QLatin1Char('\t'));
    while (parts.size() > columns_) {
        const QString extra = parts.takeLast();
        parts.last() += QChar(tabSign) + extra;
    }
    while (parts.size() < columns_) parts << QString();
    for (QString& p : parts) p = visible(p);
    return parts;
}

QStringList RowDelegate::rowFields(const QModelIndex& index) const {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (besideRole_ == 0) return fields(text);
    // The row's own text is one field, TABs and all; the columns beside it come from the role.
    QStringList parts{visible(text)};
    const QString beside = index.data(besideRole_).toString();
    if (!beside.isEmpty())
        for (const QString& p : beside.split(QLatin1Char('\t'))) parts << visible(p);
    while (parts.size() > columns_) parts.removeLast();
    while (parts.size() < columns_) parts << QString();
    return parts;
}

int RowDelegate::fieldWidth(const QString& field) const {
    auto it = widths_.constFind(field);
    if (it != widths_.constEnd()) return *it;
    if (widths_.size() >= maxWidthsKept) widths_.clear();
    const int w = widthOf(measuredFont_, field);
    widths_.insert(field, w);
    return w;
}

void RowDelegate::measureRows(const QAbstractItemModel* model, int first, int last) const {
    for (int r = first; model && r <= last; ++r) {
        const QStringList parts = rowFields(model->index(r, 0));
        for (std::size_t i = 1; i < widest_.size(); ++i)
            widest_[i] = std::max(widest_[i], fieldWidth(parts[static_cast<qsizetype>(i)]));
    }
}

void RowDelegate::measure(const QStyleOptionViewItem& option,
                          const QAbstractItemModel* model) const {
    if (measured_ && measuredFont_ == option.font) return;
    if (measuredFont_ != option.font) widths_.clear();
    widest_.assign(static_cast<std::size_t>(columns_), 0);
    measuredFont_ = option.font;
    if (model) measureRows(model, 0, model->rowCount() - 1);
    measured_ = true;
}

void RowDelegate::rowsAdded(const QAbstractItemModel* model, int first, int last) {
    if (measured_ && columns_ > 1) measureRows(model, first, last);
}

std::vector<int> RowDelegate::widths(int available, const QStyleOptionViewItem& option,
                                     const QAbstractItemModel* model) const {
    const int n = columns_;
    if (n == 1) return {available};
    measure(option, model);
    const QFontMetrics& fm = option.fontMetrics;
    const int rest = std::max(0, available - fm.horizontalAdvance(QStringLiteral("  ")) * (n - 1));
    std::vector<int> out(static_cast<std::size_t>(n));
    // The first column keeps at least a few letters of its own.
    out.back() = std::min({widest_.back(), widthOf(option.font, lastSample_), rest * 3 / 5});
    for (std::size_t i = 1; i + 1 < out.size(); ++i)
        out[i] = std::min(widest_[i], static_cast<int>(rest * middleShare_));
    int first = rest;
    for (std::size_t i = 1; i < out.size(); ++i) first -= out[i];
    out.front() = std::max(0, first);
    return out;
}

QRect RowDelegate::textArea(const QStyleOptionViewItem& option) const {
    // The margin the style keeps between an item's edge and its text.
    const int margin =
        styleOf(option)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    return option.rect.adjusted(margin, 0, -margin, 0);
}

Qt::TextElideMode RowDelegate::elideFor(std::size_t column) const {
    return column == 0 ? Qt::ElideMiddle : Qt::ElideRight;
}

std::vector<RowDelegate::Cell> RowDelegate::cells(const QStyleOptionViewItem& option,
                                                  const QModelIndex& index) const {
    const QStringList parts = rowFields(index);
    const QRect area = textArea(option);
    const std::vector<int> w = widths(area.width(), option, index.model());
    const int gap = columns_ > 1 ? option.fontMetrics.horizontalAdvance(QStringLiteral("  ")) : 0;
    std::vector<Cell> out;
    int x = area.left();
    for (std::size_t i = 0; i < w.size(); ++i) {
        const QString& full = parts[static_cast<qsizetype>(i)];
        out.push_back({QRect(x, area.top(), w[i], area.height()),
                       option.fontMetrics.elidedText(full, elideFor(i), w[i]), full});
        x += w[i] + gap;
    }
    return out;
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    // Background, selection and focus as the style draws them; the text on top, by columns.
    styleOf(opt)->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                            : QPalette::Inactive;
    const QPalette::ColorRole role =
        (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, role));
    for (const Cell& c : cells(opt, index))
        painter->drawText(c.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, c.shown);
    painter->restore();
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // As high as a row of one line, and no wider than a few letters: the row fills the list's
    // width anyway, so the list never needs to scroll sideways.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text = QStringLiteral("Mg");
    const QSize one =
        styleOf(opt)->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), opt.widget);
    return {opt.fontMetrics.horizontalAdvance(QStringLiteral("MMMM")), one.height()};
}

bool RowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                            const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!event || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStringList full;
    bool shortened = false;
    for (const Cell& c : cells(option, index)) {
        full << c.full;
        shortened |= c.shown != c.full;
    }
    // A row that fits shows its own tooltip, if it has one; one that was shortened shows
    // whole, its own tooltip below.
    if (!shortened) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString own = index.data(Qt::ToolTipRole).toString();
    if (!own.isEmpty()) full << own;
    QToolTip::showText(event->globalPos(), plainTip(full), view);
    return true;
}

RowDelegate* showRowsInColumns(QAbstractItemView* view, int columns, QString lastSample) {
    auto* d = new RowDelegate(columns, std::move(lastSample), 0.3, view);
    view->setItemDelegate(d);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every row is one line high (sizeHint): the list need not ask each row.
    if (auto* list = qobject_cast<QListView*>(view)) list->setUniformItemSizes(true);
    QAbstractItemModel* m = view->model();
    // A row that widens a column moves the columns of every row, not only its own.
    // The connections live with the viewport, which a dying view deletes before the model that
    // still reports its last rows going.
    QWidget* viewport = view->viewport();
    const auto forget = [d, viewport] {
        d->forget();
        viewport->update();
    };
    QObject::connect(m, &QAbstractItemModel::rowsInserted, viewport,
                     [d, m, viewport](const QModelIndex&, int first, int last) {
                         d->rowsAdded(m, first, last);
                         viewport->update();
                     });
    QObject::connect(m, &QAbstractItemModel::rowsRemoved, viewport, forget);
    QObject::connect(m, &QAbstractItemModel::modelReset, viewport, forget);
    QObject::connect(m, &QAbstractItemModel::dataChanged, viewport, forget);
    return d;
}

}  // namespace qb::ui
