/*
 * Moves the view's current row at once but queues the scroll to it. Both steps ask wanted_ afresh,
 * so the scroll goes to the row wanted when it runs, which may differ from the one wanted when it
 * was queued.
 */
#include "ui/selectionfollower.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QTimer>

namespace qb::ui {

SelectionFollower::SelectionFollower(QAbstractItemView* view, std::function<QModelIndex()> wanted)
    : QObject(view), view_(view), wanted_(std::move(wanted)) {}

void SelectionFollower::follow() {
    QItemSelectionModel* model = view_->selectionModel();
    const QModelIndex want = wanted_();
    // A change of the current row makes the view bring it into sight at once; that waits.
    const bool scrolls = view_->hasAutoScroll();
    view_->setAutoScroll(false);
    if (want.isValid()) {
        if (model->currentIndex() != want || !model->isSelected(want))
            model->setCurrentIndex(want, QItemSelectionModel::ClearAndSelect);
    } else if (model->hasSelection() || model->currentIndex().isValid()) {
        model->clear();
    }
    view_->setAutoScroll(scrolls);
    // A scroll already queued serves later calls too: a hundred rows added in one turn end in one
    // scrollTo.
    if (!want.isValid() || scrollDue_) return;
    scrollDue_ = true;
    QTimer::singleShot(0, this, &SelectionFollower::scroll);
}

void SelectionFollower::scroll() {
    scrollDue_ = false;
    const QModelIndex want = wanted_();
    if (want.isValid()) view_->scrollTo(want);
}

}  // namespace qb::ui
