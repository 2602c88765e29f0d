/*
 * Offers two ways to pick a folder, typing and browsing, and passes both to the choose_ callback
 * without writing path_ itself. The line is refreshed from path_, through its change callback and
 * after typing, so it shows the folder in force and not just what was entered.
 */
#include "ui/folderchooser.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

#include "ui/text.h"

namespace qb::ui {

FolderChooser::FolderChooser(core::Field<std::string>& path, Choose choose, QString title,
                             QWidget* parent)
    : QWidget(parent), path_(path), choose_(std::move(choose)), title_(std::move(title)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    line_ = new QLineEdit(this);
    browse_ = new QToolButton(this);
    browse_->setText(QStringLiteral("..."));
    row->addWidget(line_, 1);
    row->addWidget(browse_);
    setFocusProxy(line_);

    show(path_.get());
    // The field keeps this callback and it isn't removed here, so the guarded pointer turns it
    // into a no-op once the widget is gone.
    QPointer<FolderChooser> self(this);
    path_.onChange([self](const std::string&) {
        if (self) self->show(self->path_.get());
    });
    connect(line_, &QLineEdit::editingFinished, this, &FolderChooser::takeTyped);
    connect(browse_, &QToolButton::clicked, this, &FolderChooser::browse);
}

void FolderChooser::show(const std::string& path) {
    const QString t = TextForm::utf8().decode(path);
    if (line_->text() != t) line_->setText(t);
    // A long path shows its beginning, not its end.
    line_->setCursorPosition(0);
}

void FolderChooser::takeTyped() {
    // A relative entry is resolved against the process's current folder: with /home/me current,
    // "a/../films" becomes /home/me/films. An empty line is skipped, since an empty QDir means the
    // current folder, and the old path is put back.
    const QString typed = line_->text();
    if (!typed.isEmpty())
        choose_(TextForm::utf8().encode(QDir::cleanPath(QDir(typed).absolutePath())));
    show(path_.get());  // a folder that does not exist is not taken
}

void FolderChooser::browse() {
    auto* dlg = new QFileDialog(window(), title_, TextForm::utf8().decode(path_.get()));
    dlg->setFileMode(QFileDialog::Directory);
    dlg->setOption(QFileDialog::ShowDirsOnly);
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<FolderChooser> self(this);
    connect(dlg, &QFileDialog::fileSelected, this, [self](const QString& folder) {
        if (self && !folder.isEmpty())
            self->choose_(TextForm::utf8().encode(QDir::cleanPath(folder)));
    });
    // Returns at once, so the dialog must live on the heap and delete itself on closing.
    dlg->open();
}

}  // namespace qb::ui
