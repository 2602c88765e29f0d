/*
 * Makes single Qt controls for the pages, each a child of the given parent, so Qt deletes it with
 * that parent. Captions, names and tooltips are read as UTF-8.
 */
#include "ui/controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace qb::ui {

QLabel* label(QWidget* parent, const char* caption) {
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    // Left on auto-detection, a caption that looks like markup would be drawn as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption, const char* tooltip) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromUtf8(name));
    if (tooltip) b->setToolTip(QString::fromUtf8(tooltip));
    // Inside a dialog, an auto-default button can be pressed by Enter while another control has
    // the focus.
    b->setAutoDefault(false);
    return b;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(QString::fromUtf8(name));
    return c;
}

QRadioButton* option(QWidget* parent, const char* name, const char* caption) {
    auto* o = new QRadioButton(QString::fromUtf8(caption), parent);
    o->setObjectName(QString::fromUtf8(name));
    return o;
}

QGroupBox* frame(QWidget* parent, const char* caption) {
    return new QGroupBox(QString::fromUtf8(caption), parent);
}

}  // namespace qb::ui
