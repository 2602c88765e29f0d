#pragma once
// Draws the rows of a narrow list so that nothing important is cut off: a row's TABs part it
// into columns side by side (a search result: file, node, address), every column is shortened
// with an ellipsis where it does not fit, and a row that had to be shortened shows in full as
// its tooltip, above the row's own tooltip (which a row that fits shows alone). Control
// characters show as their visible signs instead of vanishing. The item's text is not changed:
// only its look.

#include <QFont>
#include <QHash>
#include <QString>
#include <QStyledItemDelegate>
#include <vector>

class QAbstractItemModel;
class QAbstractItemView;

namespace qb::ui {

class RowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // columns: the fields a row shows side by side; with 1, a TAB shows as a sign. With more,
    // every column after the first is as wide as its widest field, but the last no wider than
    // lastSample and each middle one no wider than middleShare of the row; the first column
    // gets the rest and is shortened in the middle, so that the end of a file name stays in
    // sight.
    explicit RowDelegate(int columns = 1, QString lastSample = {}, double middleShare = 0.3,
                         QObject* parent = nullptr);

    // The columns after the first come from role (TAB apart) instead of the row's text, which
    // is then the first column whole: a name beside facts about it.
    void setBesideRole(int role) { besideRole_ = role; }

    // The rows have changed: the columns are measured again.
    void forget() { measured_ = false; }
    // Rows first to last are new: only they are measured, against the widest so far.
    void rowsAdded(const QAbstractItemModel* model, int first, int last);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The row's text as the columns show it, each field with its control characters made
    // visible; fields beyond the last column join it.
    QStringList fields(const QString& text) const;

    // Where each field of the row goes and how it reads there, shortened to fit.
    struct Cell {
        QRect rect;
        QString shown;
        QString full;
    };
    std::vector<Cell> cells(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    std::vector<int> widths(int available, const QStyleOptionViewItem& option,
                            const QAbstractItemModel* model) const;
    void measure(const QStyleOptionViewItem& option, const QAbstractItemModel* model) const;
    void measureRows(const QAbstractItemModel* model, int first, int last) const;
    int fieldWidth(const QString& field) const;
    QStringList rowFields(const QModelIndex& index) const;
    QRect textArea(const QStyleOptionViewItem& option) const;
    Qt::TextElideMode elideFor(std::size_t column) const;

    int columns_;
    int besideRole_ = 0;
    QString lastSample_;
    double middleShare_;
    // The widest field of each column over all rows, in the font it was measured in.
    // Only the columns after the first: the first takes what they leave.
    mutable std::vector<int> widest_;
    mutable QFont measuredFont_;
    mutable bool measured_ = false;
    // Fields repeat from row to row (the node and address of every result of one answer):
    // each is measured once, at most maxWidthsKept of them kept.
    static constexpr qsizetype maxWidthsKept = 4096;
    mutable QHash<QString, int> widths_;
};

// Gives the view a RowDelegate of its own that follows the view's rows; the view no longer
// scrolls sideways.
RowDelegate* showRowsInColumns(QAbstractItemView* view, int columns = 1, QString lastSample = {});

}  // namespace qb::ui
