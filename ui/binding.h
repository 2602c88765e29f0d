#pragma once
// Widgets bound to the form state both ways. A user's edit sets the field; a change of the
// field by the logic updates the widget. Updates the binding makes itself are not echoed back,
// and every listener reads the field's value at the time it runs, because a listener before it
// may already have changed the field again (the name rule does).
//
// The fields belong to the node, which outlives the windows; a listener whose widget is gone
// does nothing.

#include <vector>

#include "core/field.h"
#include "ui/text.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace qb::node {
class Node;
}  // namespace qb::node

namespace qb::ui {

// Text of the node: names, chat, file names, searches, all UTF-8.
TextForm wireText(const node::Node& node);
// The same typed by the user into control: the node hears what the code page cannot hold.
TextForm typedText(node::Node& node, std::string control);

// The text boxes, labels and lists read their bytes as text says.
void bindText(QLineEdit* w, core::Field<std::string>& f, TextForm text);
void bindLines(QPlainTextEdit* w, core::Field<std::string>& f, TextForm text);
void bindLabel(QLabel* w, core::Field<std::string>& f, TextForm text);
void bindEnabled(QWidget* w, core::Field<bool>& f);
void bindCheck(QCheckBox* w, core::Field<int>& f);
// Option i of the group selected when the field holds i.
void bindOptions(const std::vector<QRadioButton*>& options, core::Field<int>& f);
void bindList(QListWidget* w, core::ListBox& list, TextForm text);
void bindPage(QTabWidget* w, core::Field<int>& f);

}  // namespace qb::ui
