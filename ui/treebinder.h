#pragma once
// The connections tree widget kept equal to the logic's tree: entries by key with their
// texts and pictures (the selected picture shows while an entry is selected), the selection
// both ways, and expansion.

#include <QIcon>
#include <QObject>
#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/tree.h"
#include "ui/text.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace qb::ui {

class SelectionFollower;

class TreeBinder : public QObject {
    Q_OBJECT
public:
    // Lives as a child of the widget; the tree must outlive it.
    TreeBinder(QTreeWidget* widget, core::Tree& tree, TextForm text);

    QTreeWidgetItem* itemFor(const std::string& key) const;

private:
    void onChange(core::Tree::Change change, const std::string& key);
    void add(const core::TreeEntry& e);
    const QIcon& iconFor(const core::TreeEntry& e);
    void remove(const std::string& key);
    // Drops the keys of the item and everything below it.
    void forget(QTreeWidgetItem* item);
    static std::string keyOf(const QTreeWidgetItem* item);
    void showSelection();
    void takeSelection();

    QTreeWidget* widget_;
    core::Tree& tree_;
    TextForm text_;
    std::unordered_map<std::string, QTreeWidgetItem*> items_;
    // Pictures by the names of the normal and the selected one, drawn once each; at most
    // maxIcons pairs are kept.
    static constexpr std::size_t maxIcons = 64;
    std::map<std::pair<std::string, std::string>, QIcon> icons_;
    SelectionFollower* follower_ = nullptr;
    bool applying_ = false;
};

}  // namespace qb::ui
