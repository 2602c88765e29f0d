/*
 * Shows the node's known peer keys in a three-column table and lets the user drop one of them. The
 * table is a copy made by refresh(), so a change made elsewhere appears only when refresh() runs
 * again. Forgetting goes through the node by the ID in column 0, after which the table is rebuilt
 * from what the node then holds.
 */
#include "ui/knownkeyswindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/controls.h"

namespace qb::ui {

KnownKeysWindow::KnownKeysWindow(node::Node& node, QWidget* parent)
    : QWidget(parent, Qt::Window), node_(node) {
    setObjectName(QStringLiteral("frmKnownKeys"));
    setWindowTitle(QStringLiteral("Known keys"));
    lstKnownKeys_ = new QTreeWidget(this);
    lstKnownKeys_->setObjectName(QStringLiteral("lstKnownKeys"));
    lstKnownKeys_->setRootIsDecorated(false);
    lstKnownKeys_->setHeaderLabels(
        {QStringLiteral("Node ID"), QStringLiteral("Checked"), QStringLiteral("Last reached at")});
    lstKnownKeys_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    cmdForgetKey_ = button(this, "cmdForgetKey", "Forget",
                           "Forget the selected node's key on purpose: its next key is taken as "
                           "a first contact.");
    QPushButton* close = button(this, "cmdClose", "Close", nullptr);
    connect(cmdForgetKey_, &QPushButton::clicked, this, &KnownKeysWindow::forgetSelected);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    // Forget can be pressed only while a row is selected.
    connect(lstKnownKeys_, &QTreeWidget::itemSelectionChanged, this,
            [this] { cmdForgetKey_->setEnabled(!lstKnownKeys_->selectedItems().isEmpty()); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdForgetKey_);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lstKnownKeys_);
    layout->addLayout(buttons);
    resize(720, 300);
    refresh();
}

void KnownKeysWindow::refresh() {
    lstKnownKeys_->clear();
    for (const auto& key : node_.knownKeys()) {
        // Made with the tree as parent, the item adds itself as a row and belongs to the tree, so
        // the next clear() deletes it.
        auto* item = new QTreeWidgetItem(lstKnownKeys_);
        item->setText(0, QString::fromStdString(key.nodeId));
        item->setText(1, key.checked ? QStringLiteral("yes") : QStringLiteral("no"));
        item->setText(2, QString::fromStdString(key.reachedAt));
    }
    // The new rows start with none selected, so the button is switched off here without waiting
    // for a selection signal.
    cmdForgetKey_->setEnabled(false);
}

void KnownKeysWindow::forgetSelected() {
    const auto picked = lstKnownKeys_->selectedItems();
    if (picked.isEmpty()) return;
    // The text of column 0 is what the node looks the key up by, so that column has to stay the
    // bare node ID.
    node_.forgetPeerKey(picked.first()->text(0).toStdString());
    refresh();
}

}  // namespace qb::ui
