#pragma once
// A folder chooser bound to a folder path: the path in a line (type a folder and press Enter,
// or press "..." to browse). Linux has no drives, so this stands for a drive list and a folder
// list together. Browsing never blocks the event loop. A path longer than the line loses its
// middle while the line is not being edited (its start and the folder's own name stay), and
// shows whole in the tooltip and as soon as the user edits it.

#include <QWidget>
#include <functional>
#include <string>

#include "core/field.h"

class QLineEdit;
class QToolButton;

namespace qb::ui {

class FolderChooser : public QWidget {
    Q_OBJECT
public:
    // Takes a chosen folder; false when it is no folder, and the path then stays as it was.
    using Choose = std::function<bool(const std::string& folder)>;

    // path: shown, and followed when it changes; choose: what the user picks goes there, so
    // the node reads the folder's files again even when the same folder is picked once more.
    // title: the browsing dialog's caption.
    FolderChooser(core::Field<std::string>& path, Choose choose, QString title,
                  QWidget* parent = nullptr);

    QLineEdit* pathLine() const { return line_; }
    QToolButton* browseButton() const { return browse_; }

    // The path whole, whatever the line shows of it.
    const QString& fullPath() const { return full_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void browse();
    void takeTyped();
    void show(const std::string& path);
    // The line's text: the whole path while it has the focus, else as much as fits.
    void fit();

    core::Field<std::string>& path_;
    Choose choose_;
    QString title_;
    QLineEdit* line_;
    QToolButton* browse_;
    QString full_;
};

}  // namespace qb::ui
