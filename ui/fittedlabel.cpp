#include "ui/fittedlabel.h"

#include <QFontMetrics>
#include <algorithm>

namespace qb::ui {

FittedLabel::FittedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // The line takes the width it is given and never widens its window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void FittedLabel::setLine(const QString& before, const QString& shortened, const QString& after) {
    before_ = before;
    shortened_ = shortened;
    after_ = after;
    setToolTip(wholeLine());
    fit();
}

void FittedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void FittedLabel::fit() {
    const QFontMetrics fm(font());
    const int room = contentsRect().width() - 2 * margin() - 2 * indent() -
                     fm.horizontalAdvance(before_ + after_) - fm.averageCharWidth();
    const QString middle = fm.elidedText(shortened_, Qt::ElideMiddle, std::max(room, 0));
    // With no room at all, still the ellipsis: the line shows that something stood there.
    const QString shown =
        middle.isEmpty() && !shortened_.isEmpty() ? QString(QChar(0x2026)) : middle;
    const QString line = before_ + shown + after_;
    if (text() != line) setText(line);
}

}  // namespace qb::ui
