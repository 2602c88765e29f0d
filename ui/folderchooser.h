#pragma once
// A folder chooser bound to a folder path: the path in a line (type a folder and press Enter,
// or press "..." to browse). Linux has no drives, so this stands for a drive list and a folder
// list together. Browsing never blocks the event loop.

#include <QWidget>

#include "core/field.h"

class QLineEdit;
class QToolButton;

namespace qb::ui {

class FolderChooser : public QWidget {
    Q_OBJECT
  public:
    // title: the browsing dialog's caption.
    FolderChooser(core::Field<std::string>& path, QString title, QWidget* parent = nullptr);

    QLineEdit* pathLine() const { return line_; }
    QToolButton* browseButton() const { return browse_; }

  private:
    void browse();
    void takeTyped();
    void show(const std::string& path);

    core::Field<std::string>& path_;
    QString title_;
    QLineEdit* line_;
    QToolButton* browse_;
};

}  // namespace qb::ui
