#pragma once
// Marks each lane peer's entry in the connections tree with its lane's security: a colour
// (green: encrypted and checked; dark yellow: encrypted, not checked) and a line of the
// tooltip in words. It leaves the entry's text, picture and the rest of its tooltip alone.

#include <QObject>
#include <QTimer>

#include "node/node.h"

class QTreeWidget;

namespace qb::ui {

class PeerMarks : public QObject {
    Q_OBJECT
public:
    PeerMarks(QTreeWidget* tree, node::Node& node);
    // Words for a peer's lane, as its entry's tooltip shows them.
    static QString words(const identity::PeerSecurity& p);

private:
    void refresh();

    QTreeWidget* tree_;
    node::Node& node_;
    QTimer soon_;  // one refresh for a burst of changes
};

}  // namespace qb::ui
