#include "ui/treebinder.h"

#include <QPointer>
#include <QTreeWidget>

#include "ui/pictures.h"
#include "ui/text.h"

namespace qb::ui {

namespace {

constexpr int keyRole = Qt::UserRole;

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
    applying_ = true;
    for (const auto& e : tree_.entries()) add(e);
    for (const auto& e : tree_.entries())
        if (e.expanded) items_[e.key]->setExpanded(true);
    showSelection();
    applying_ = false;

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

void TreeBinder::add(const core::TreeEntry& e) {
    auto* item = new QTreeWidgetItem(QStringList{text_.decode(e.text)});
    item->setData(0, keyRole, QByteArray(e.key.data(), static_cast<qsizetype>(e.key.size())));
    item->setIcon(0, entryIcon(e));
    if (QTreeWidgetItem* parent = itemFor(e.parentKey))
        parent->addChild(item);
    else
        widget_->addTopLevelItem(item);
    items_[e.key] = item;
}

void TreeBinder::remove(const std::string& key) {
    QTreeWidgetItem* item = itemFor(key);
    if (!item) return;
    // The logic removes children first; any left over go with their parent.
    for (auto it = items_.begin(); it != items_.end();) {
        QTreeWidgetItem* p = it->second->parent();
        bool below = false;
        for (; p; p = p->parent())
            if (p == item) below = true;
        it = below ? items_.erase(it) : std::next(it);
    }
    items_.erase(key);
    delete item;
}

void TreeBinder::showSelection() {
    QTreeWidgetItem* want = itemFor(tree_.selectedKey());
    if (want) {
        widget_->setCurrentItem(want);
        widget_->scrollToItem(want);
    } else {
        widget_->clearSelection();
        widget_->setCurrentItem(nullptr);
    }
}

void TreeBinder::takeSelection() {
    if (applying_) return;
    const auto picked = widget_->selectedItems();
    std::string key;
    if (!picked.isEmpty()) {
        const QByteArray b = picked.first()->data(0, keyRole).toByteArray();
        key.assign(b.constData(), static_cast<std::size_t>(b.size()));
    }
    tree_.select(key);
}

}  // namespace qb::ui
