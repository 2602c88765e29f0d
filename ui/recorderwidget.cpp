#include "ui/recorderwidget.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "ui/pictures.h"

namespace qb::ui {

RecorderWidget::RecorderWidget(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    prev_ = button(QStringLiteral("Prev"), QStringLiteral("mmPrev"));
    play_ = button(QStringLiteral("Play"), QStringLiteral("mmPlay"));
    stop_ = button(QStringLiteral("Stop"), QStringLiteral("mmStop"));
    record_ = button(QStringLiteral("Record"), QStringLiteral("mmRecord"));
    for (QToolButton* b : {prev_, play_, stop_, record_}) row->addWidget(b);
    connect(prev_, &QToolButton::clicked, this, &RecorderWidget::prevClicked);
    connect(play_, &QToolButton::clicked, this, &RecorderWidget::playClicked);
    connect(stop_, &QToolButton::clicked, this, &RecorderWidget::stopClicked);
    connect(record_, &QToolButton::clicked, this, &RecorderWidget::recordClicked);
}

QToolButton* RecorderWidget::button(const QString& name, const QString& pictureKey) {
    auto* b = new QToolButton(this);
    // Named after the recorder's buttons; no tooltip of their own, so the recorder's shows.
    b->setObjectName(QStringLiteral("MMControl1_") + name);
    b->setIcon(picture(pictureKey));
    b->setIconSize(QSize(14, 14));
    b->setAccessibleName(name);
    b->setAutoRaise(false);
    return b;
}

}  // namespace qb::ui
