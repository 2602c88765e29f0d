#include "ui/folderchooser.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <algorithm>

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
    line_->installEventFilter(this);

    show(path_.get());
    QPointer<FolderChooser> self(this);
    path_.onChange([self](const std::string&) {
        if (self) self->show(self->path_.get());
    });
    connect(line_, &QLineEdit::editingFinished, this, &FolderChooser::takeTyped);
    connect(browse_, &QToolButton::clicked, this, &FolderChooser::browse);
}

void FolderChooser::show(const std::string& path) {
    full_ = TextForm::utf8().decode(path);
    line_->setToolTip(full_);
    fit();
}

void FolderChooser::fit() {
    QString t = full_;
    if (!line_->hasFocus()) {
        // The room for text inside the line's frame and margins.
        const QMargins m = line_->textMargins();
        const int room = line_->contentsRect().width() - m.left() - m.right() -
                         2 * line_->fontMetrics().horizontalAdvance(QLatin1Char(' '));
        t = line_->fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(room, 0));
    }
    if (line_->text() != t) line_->setText(t);
    line_->setCursorPosition(0);
}

bool FolderChooser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == line_) {
        switch (event->type()) {
            case QEvent::FocusIn:
                fit();  // the user edits the whole path
                break;
            case QEvent::FocusOut:
                // After the line has told what was typed (editingFinished comes in its own
                // handling of the focus going).
                QMetaObject::invokeMethod(this, &FolderChooser::fit, Qt::QueuedConnection);
                break;
            case QEvent::Resize:
            case QEvent::FontChange:
                fit();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FolderChooser::takeTyped() {
    // The line holds a shortened path only while the user is not in it; what was not edited
    // is the path as it stands.
    const QString typed = line_->isModified() ? line_->text() : full_;
    line_->setModified(false);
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
