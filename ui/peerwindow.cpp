/*
 * Shows the security of one peer's lane and lets the user confirm or drop its key. The constructor
 * keeps the node ID found on the slot, builds the labels and buttons, then calls refresh(), which
 * reads the slot again and compares it with that ID. The two key buttons act on the node first and
 * call refresh() afterwards, so the window shows what the node then reports. The texts are renewed
 * only at those moments.
 */
#include "ui/peerwindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "identity/lanewatch.h"
#include "ui/controls.h"

namespace qb::ui {

namespace {

// What the user is to make of the peer's lane, in words.
QString stateWords(const identity::PeerSecurity& p) {
    // The order of the tests matters: a checked flag without encryption must not earn the first
    // text, so it falls through to the unencrypted ones.
    if (p.encrypted && p.checked)
        return QStringLiteral(
            "Encrypted lane. Its identity was checked: you compared the short "
            "code with its user.");
    if (p.encrypted)
        return QStringLiteral(
            "Encrypted lane. Its identity is not checked yet: read the short "
            "code to its user by another way (phone, in person); when both "
            "windows show the same code, choose Mark as checked.");
    if (p.lane)
        return QStringLiteral(
            "Unencrypted lane: this peer has no key or no TLS, so what you "
            "exchange crosses the network readable by anyone and who it is "
            "cannot be checked.");
    return QStringLiteral(
        "Plain wire: this peer speaks only the plain wire, unencrypted, and who "
        "it is cannot be checked.");
}

QLabel* value(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromUtf8(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = l->font();
    mono.setFamily(QStringLiteral("monospace"));
    // Where no font family is called "monospace", the hint makes Qt look for a fixed-pitch one.
    mono.setStyleHint(QFont::Monospace);
    l->setFont(mono);
    return l;
}

}  // namespace

PeerWindow::PeerWindow(node::Node& node, int slot, const QString& peerName, QWidget* parent)
    : QWidget(parent, Qt::Window), node_(node), slot_(slot) {
    setObjectName(QStringLiteral("frmPeer"));
    setWindowTitle(peerName);
    // Closing destroys the window, so it must be created with new, and whoever keeps a pointer to
    // it needs a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
    // Must be set before refresh() runs below, which takes a differing ID for another peer.
    nodeId_ = node_.peerSecurity(slot_).nodeId;

    lblPeerState_ = label(this, "");
    lblPeerState_->setObjectName(QStringLiteral("lblPeerState"));
    lblPeerState_->setWordWrap(true);
    lblPeerNodeId_ = value(this, "lblPeerNodeId");
    lblShortCode_ = value(this, "lblShortCode");
    QFont big = lblShortCode_->font();
    // The copied font keeps the fixed pitch from value(); 10 points become 18.
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    lblShortCode_->setFont(big);

    auto* grid = new QGridLayout;
    grid->addWidget(label(this, "Node ID:"), 0, 0);
    grid->addWidget(lblPeerNodeId_, 0, 1);
    grid->addWidget(label(this, "Short code:"), 1, 0);
    grid->addWidget(lblShortCode_, 1, 1);

    cmdMarkChecked_ = button(this, "cmdMarkChecked", "Mark as checked",
                             "Both users read the same short code: keep this key as checked.");
    cmdForget_ = button(this, "cmdForget", "Forget",
                        "Forget the key pinned for this node: its next key is taken as a first "
                        "contact.");
    QPushButton* close = button(this, "cmdClose", "Close", nullptr);
    connect(cmdMarkChecked_, &QPushButton::clicked, this, &PeerWindow::markChecked);
    connect(cmdForget_, &QPushButton::clicked, this, &PeerWindow::forget);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdMarkChecked_);
    buttons->addWidget(cmdForget_);
    buttons->addStretch();
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPeerState_);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(520, 220);
    refresh();
}

void PeerWindow::refresh() {
    identity::PeerSecurity p = node_.peerSecurity(slot_);
    // The slot may hold another peer by now: this window speaks of the key it opened with.
    if (p.nodeId != nodeId_) p = identity::PeerSecurity{};
    lblPeerState_->setText(stateWords(p));
    lblPeerNodeId_->setText(p.encrypted ? QString::fromStdString(nodeId_) : QStringLiteral("-"));
    lblShortCode_->setText(p.encrypted ? QString::fromStdString(p.shortCode) : QStringLiteral("-"));
    cmdMarkChecked_->setEnabled(p.encrypted && !p.checked);
    // A checked key can still be forgotten, while marking is offered only until it is checked.
    cmdForget_->setEnabled(p.encrypted);
}

void PeerWindow::markChecked() {
    // The slot is asked again at the click, since its peer may have changed after the last
    // refresh(); then nothing is marked.
    if (node_.peerSecurity(slot_).nodeId == nodeId_) node_.markPeerChecked(slot_);
    refresh();
}

void PeerWindow::forget() {
    // Goes by node ID, not by slot, so a slot taken over by another peer does not matter.
    node_.forgetPeerKey(nodeId_);
    refresh();
    // These come after refresh(), which would enable the buttons again while the connection still
    // reports the same encrypted peer.
    cmdForget_->setEnabled(false);
    cmdMarkChecked_->setEnabled(false);
}

}  // namespace qb::ui
