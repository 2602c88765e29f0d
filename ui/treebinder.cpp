/*
 * Mirrors a core::Tree into a QTreeWidget, in both directions. The constructor copies the entries
 * already there, and after that each change of the tree arrives in onChange(), which adds, removes
 * or expands an item and then shows the tree's selection again. A pick by the user goes the other
 * way, through takeSelection() into the tree. Both paths share items_, which finds an item by its
 * key, and applying_, which keeps the binder's own changes from being taken for the user's.
 */
#include "ui/treebinder.h"

#include <QPointer>
#include <QTreeWidget>

#include "ui/pictures.h"
#include "ui/selectionfollower.h"
#include "ui/text.h"

namespace qb::ui {

namespace {

constexpr int keyRole = Qt::UserRole;

// Draws each picture for a 16 by 16 row at scales 1 and 2, so up to 32 by 32 device pixels on a
// dense screen. The second picture goes in under QIcon::Selected, which the view asks for when the
// row is selected. A picture that is null is left out.
QIcon entryIcon(const core::TreeEntry& e) {
    const QSize size(16, 16);
    QIcon icon;
    const QIcon normal = picture(QString::fromStdString(e.image));
    const QIcon selected = picture(QString::fromStdString(e.selectedImage));
    for (qreal dpr : {1.0, 2.0}) {
        if (!normal.isNull()) {
            QPixmap pm = normal.pixmap(size, dpr);
            icon.addPixmap(pm, QIcon::Normal);
        }
        if (!selected.isNull()) {
            QPixmap pm = selected.pixmap(size, dpr);
            icon.addPixmap(pm, QIcon::Selected);
        }
    }
    return icon;
}

}  // namespace

TreeBinder::TreeBinder(QTreeWidget* widget, core::Tree& tree, TextForm text)
    : QObject(widget), widget_(widget), tree_(tree), text_(std::move(text)) {
    widget_->setColumnCount(1);
    widget_->setHeaderHidden(true);
    widget_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every entry is one line with a picture of one size.
    widget_->setUniformRowHeights(true);
    follower_ = new SelectionFollower(widget_, [this] {
        QTreeWidgetItem* want = itemFor(tree_.selectedKey());
        return want ? widget_->indexFromItem(want) : QModelIndex();
    });
    applying_ = true;
    for (const auto& e : tree_.entries()) add(e);
    // A second pass, because an item can be expanded only once it is in the widget, and by now its
    // children are below it too.
    for (const auto& e : tree_.entries())
        if (e.expanded) items_[e.key]->setExpanded(true);
    showSelection();
    applying_ = false;

    // The tree outlives the binder and still holds this callback then; the QPointer turns null and
    // the call does nothing.
    QPointer<TreeBinder> self(this);
    tree_.onChange([self](core::Tree::Change c, const std::string& key) {
        if (self) self->onChange(c, key);
    });
    connect(widget_, &QTreeWidget::itemSelectionChanged, this, &TreeBinder::takeSelection);
}

QTreeWidgetItem* TreeBinder::itemFor(const std::string& key) const {
    auto it = items_.find(key);
    return it == items_.end() ? nullptr : it->second;
}

void TreeBinder::onChange(core::Tree::Change change, const std::string& key) {
    // The old value is put back at the end rather than false, so a change that arrives inside
    // another leaves the outer one still guarded.
    const bool was = applying_;
    applying_ = true;
    switch (change) {
        case core::Tree::Change::Added:
            if (const core::TreeEntry* e = tree_.find(key)) add(*e);
            break;
        case core::Tree::Change::Removed:
            remove(key);
            break;
        case core::Tree::Change::Selection:
            break;
        case core::Tree::Change::Expanded:
            if (QTreeWidgetItem* item = itemFor(key)) item->setExpanded(true);
            break;
    }
    showSelection();
    applying_ = was;
}

const QIcon& TreeBinder::iconFor(const core::TreeEntry& e) {
    // The logic names a handful of pictures; drawing them again for every entry would cost
    // more than the entry itself.
    auto key = std::make_pair(e.image, e.selectedImage);
    auto it = icons_.find(key);
    if (it == icons_.end()) {
        // The 65th different pair empties the cache first, so a returned reference holds only
        // until the next call; add() uses it at once.
        if (icons_.size() >= maxIcons) icons_.clear();
        it = icons_.emplace(std::move(key), entryIcon(e)).first;
    }
    return it->second;
}

void TreeBinder::add(const core::TreeEntry& e) {
    auto* item = new QTreeWidgetItem(QStringList{text_.decode(e.text)});
    // The key is kept as raw bytes, not as text, so keyOf() gives back exactly the string that
    // items_ is keyed by.
    item->setData(0, keyRole, QByteArray(e.key.data(), static_cast<qsizetype>(e.key.size())));
    item->setIcon(0, iconFor(e));
    // A parent must be added before its children: an entry whose parent key has no item lands at
    // the top level.
    if (QTreeWidgetItem* parent = itemFor(e.parentKey))
        parent->addChild(item);
    else
        widget_->addTopLevelItem(item);
    items_[e.key] = item;
}

std::string TreeBinder::keyOf(const QTreeWidgetItem* item) {
    const QByteArray b = item->data(0, keyRole).toByteArray();
    return {b.constData(), static_cast<std::size_t>(b.size())};
}

// Must run before the item is deleted, since that deletes its children too and items_ would keep
// dangling pointers.
void TreeBinder::forget(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) forget(item->child(i));
    items_.erase(keyOf(item));
}

void TreeBinder::remove(const std::string& key) {
    QTreeWidgetItem* item = itemFor(key);
    if (!item) return;
    // The logic removes children first, the last added first; any left over go with their
    // parent. The item is taken out where it stands before it goes: left to itself, an item
    // looks for itself among its siblings from the first, which for the last of thousands of
    // contacts walks them all.
    forget(item);
    if (QTreeWidgetItem* parent = item->parent()) {
        const int last = parent->childCount() - 1;
        parent->takeChild(parent->child(last) == item ? last : parent->indexOfChild(item));
    } else {
        const int last = widget_->topLevelItemCount() - 1;
        widget_->takeTopLevelItem(
            widget_->topLevelItem(last) == item ? last : widget_->indexOfTopLevelItem(item));
    }
    delete item;
}

void TreeBinder::showSelection() { follower_->follow(); }

// Removing a selected item can move the widget's selection; applying_ is set then, so that move
// doesn't reach the tree. With nothing picked, the tree gets an empty key.
void TreeBinder::takeSelection() {
    if (applying_) return;
    const auto picked = widget_->selectedItems();
    tree_.select(picked.isEmpty() ? std::string() : keyOf(picked.first()));
}

}  // namespace qb::ui
