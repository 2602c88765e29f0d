#pragma once
// Small builders for the windows' plain controls: named, captioned, with their tooltips.

#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

namespace qb::ui {

// caption and tooltip are the program's own texts; a null tooltip sets none.
QLabel* label(QWidget* parent, const char* caption);
QPushButton* button(QWidget* parent, const char* name, const char* caption, const char* tooltip);
QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption);
QRadioButton* option(QWidget* parent, const char* name, const char* caption);
QGroupBox* frame(QWidget* parent, const char* caption);

}  // namespace qb::ui
