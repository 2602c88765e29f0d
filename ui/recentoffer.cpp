/*
 * Gives a line edit a completer whose model is a copy of the list's entries, renewed in full at
 * each change of the list. Typing filters by the completer's prefix; a key filter on the line
 * handles Down.
 */
#include "ui/recentoffer.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStringListModel>

#include "ui/text.h"

namespace qb::ui {

namespace {

// Down in the line opens every entry, whatever has been typed.
class OpenOnDown : public QObject {
public:
    OpenOnDown(QLineEdit* line, QCompleter* completer) : QObject(line), completer_(completer) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // While the popup is open, Down is left alone so that it moves through the entries.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
            !completer_->popup()->isVisible()) {
            // An empty prefix matches every entry; returning true then keeps the key from the
            // line.
            completer_->setCompletionPrefix(QString());
            completer_->complete();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QCompleter* completer_;
};

}  // namespace

void offerFromList(QLineEdit* line, core::ListBox& list) {
    auto* model = new QStringListModel(line);
    auto* completer = new QCompleter(model, line);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    // Keeps the list's own order and tells the completer not to rely on an alphabetical one.
    completer->setModelSorting(QCompleter::UnsortedModel);
    line->setCompleter(completer);
    line->installEventFilter(new OpenOnDown(line, completer));
    // The list may outlive the line, which owns the model; its later changes then do nothing.
    QPointer<QStringListModel> shown(model);
    const auto follow = [shown, &list] {
        if (!shown) return;
        QStringList items;
        for (const auto& a : list.items()) items << TextForm::utf8().decode(a);
        shown->setStringList(items);
    };
    follow();
    list.onChange([follow](core::ListBox::Change, int) { follow(); });
}

}  // namespace qb::ui
