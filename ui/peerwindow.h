#pragma once
// A lane peer's window, from its entry in the tree: its node ID and the short code of the
// connection, to compare with its user, with "Mark as checked" and "Forget".

#include <QWidget>
#include <string>

#include "node/node.h"

class QLabel;
class QPushButton;

namespace qb::ui {

class PeerWindow : public QWidget {
    Q_OBJECT
public:
    // Shows the peer on slot (its name in the tree as peerName).
    PeerWindow(node::Node& node, int slot, const QString& peerName, QWidget* parent = nullptr);

private:
    void refresh();
    void markChecked();
    void forget();

    node::Node& node_;
    int slot_;
    std::string nodeId_;  // of the key met on this connection; the buttons act on it only
    QLabel* lblPeerState_;
    QLabel* lblPeerNodeId_;
    QLabel* lblShortCode_;
    QPushButton* cmdMarkChecked_;
    QPushButton* cmdForget_;
};

}  // namespace qb::ui
