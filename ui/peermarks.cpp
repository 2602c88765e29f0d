#include "ui/peermarks.h"

#include <QPointer>
#include <QTreeWidget>

#include "identity/lanewatch.h"

namespace qb::ui {

namespace {

constexpr int keyRole = Qt::UserRole;       // where the tree's binder keeps an entry's key
constexpr int markRole = Qt::UserRole + 7;  // the tooltip line this class added

}  // namespace

PeerMarks::PeerMarks(QTreeWidget* tree, node::Node& node)
    : QObject(tree), tree_(tree), node_(node) {
    soon_.setSingleShot(true);
    connect(&soon_, &QTimer::timeout, this, &PeerMarks::refresh);
    // A lane's state changes with a line in the transcript, and entries come and go.
    // The node may outlive the windows: a change after they went finds no one.
    QPointer<PeerMarks> self(this);
    node_.frmMain().txtOutput.onAppend([self](const std::string&, bool) {
        if (self) self->soon_.start(0);
    });
    node_.frmMain().tvwConnects.onChange([self](core::Tree::Change, const std::string&) {
        if (self) self->soon_.start(0);
    });
}

QString PeerMarks::words(const identity::PeerSecurity& p) {
    if (p.encrypted && p.checked) return QStringLiteral("Encrypted lane, identity checked");
    if (p.encrypted) return QStringLiteral("Encrypted lane, identity not checked");
    if (p.lane) return QStringLiteral("Unencrypted lane");
    return QStringLiteral("Plain wire, unencrypted");
}

void PeerMarks::refresh() {
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        const QByteArray key = item->data(0, keyRole).toByteArray();
        const int slot = node_.peerSlotOf(key.toStdString());
        if (slot == 0) continue;
        const identity::PeerSecurity p = node_.peerSecurity(slot);
        const QString mark = words(p);
        QString tip = item->toolTip(0);
        const QString old = item->data(0, markRole).toString();
        if (!old.isEmpty() && tip.endsWith(old)) tip.chop(old.size());
        while (tip.endsWith(QLatin1Char('\n'))) tip.chop(1);
        item->setToolTip(0, tip.isEmpty() ? mark : tip + QLatin1Char('\n') + mark);
        item->setData(0, markRole, mark);
        item->setForeground(0, p.encrypted && p.checked ? QBrush(QColor(0, 120, 0))
                               : p.encrypted            ? QBrush(QColor(150, 110, 0))
                                                        : QBrush());
    }
}

}  // namespace qb::ui
