/*
 * Lays out the page and wires it to the node's main form. State reaches the widgets through
 * bindings to the form's fields, and the buttons call the node's handlers without arguments, so a
 * handler finds its input in the form and not in the widgets. The page holds references into the
 * node and must not outlive it.
 */
#include "ui/chatpage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "ui/binding.h"
#include "ui/chatentry.h"
#include "ui/controls.h"
#include "ui/elidedtips.h"
#include "ui/recorderwidget.h"
#include "ui/transcriptview.h"
#include "ui/treebinder.h"

namespace qb::ui {

ChatPage::ChatPage(node::Node& node, QWidget* parent) : QWidget(parent), node_(node) {
    core::MainForm& form = node_.frmMain();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    txtOutput_ = new TranscriptView(form.txtOutput, this);
    txtOutput_->setObjectName(QStringLiteral("txtOutput"));
    grid->addWidget(label(this, "Chat window"), 0, 0);
    grid->addWidget(txtOutput_, 1, 0);

    txtSend_ = new ChatEntry(this);
    txtSend_->setObjectName(QStringLiteral("txtSend"));
    txtSend_->setFixedHeight(44);
    // Each edit goes straight into the field, so the text is already in the form when Enter or the
    // button asks the node to send. The name given here tells the node which control held
    // characters the code page lacks.
    bindLines(txtSend_, form.txtSend, typedText(node, "txtSend"));
    txtSend_->onKeyPress = [this](int keyAscii) { return node_.txtSend_KeyPress(keyAscii); };
    QPushButton* cmdSend = button(
        this, "cmdSend", "Send", "Press to send the message you typ in above. Or just hit return.");
    bindEnabled(cmdSend, form.cmdSendEnabled);
    connect(cmdSend, &QPushButton::clicked, this, [this] { node_.cmdSend_Click(); });
    auto* sendRow = new QHBoxLayout;
    sendRow->setSpacing(4);
    sendRow->addWidget(txtSend_, 1);
    sendRow->addWidget(cmdSend, 0, Qt::AlignBottom);
    grid->addWidget(label(this, "Enter your text here:"), 2, 0);
    // Spans rows 3 and 4, level with the two buttons in the other column.
    grid->addLayout(sendRow, 3, 0, 2, 1);

    tvwConnects_ = new QTreeWidget(this);
    tvwConnects_->setObjectName(QStringLiteral("tvwConnects"));
    tvwConnects_->setToolTip(QStringLiteral("These are your connections."));
    tvwConnects_->setIconSize(QSize(16, 16));
    // A long peer name keeps both its ends in sight; pointed at, it shows whole.
    elideInTheMiddle(tvwConnects_);
    // The names are read as UTF-8, not through the code page used for the entry box, since nothing
    // is typed here.
    treeBinder_ = new TreeBinder(tvwConnects_, form.tvwConnects, wireText(node));
    grid->addWidget(label(this, "Currently connected to"), 0, 1);
    // Two rows high, so the tree also fills the space beside the entry box's caption.
    grid->addWidget(tvwConnects_, 1, 1, 2, 1);

    QPushButton* cmdDrop =
        button(this, "cmdDrop", "Drop Selected", "This will drop connection to who's selected.");
    bindEnabled(cmdDrop, form.cmdDropEnabled);
    connect(cmdDrop, &QPushButton::clicked, this, [this] { node_.cmdDrop_Click(); });
    QPushButton* cmdAddFavorites =
        button(this, "cmdAddFavorites", "&Add  Selected to Favorites",
               "You can add selected connection above to you favorites list.");
    // Unlike the other three buttons, this one has no enabled field bound to it, so the handler
    // may run with no connection selected.
    connect(cmdAddFavorites, &QPushButton::clicked, this,
            [this] { node_.cmdAddFavorites_Click(); });
    grid->addWidget(cmdDrop, 3, 1);
    grid->addWidget(cmdAddFavorites, 4, 1);

    QLabel* mic = label(this, "Use your mic input on sound card to send 3 second wav file.");
    mic->setWordWrap(true);
    recorder_ = new RecorderWidget(this);
    recorder_->setObjectName(QStringLiteral("MMControl1"));
    recorder_->setToolTip(
        QStringLiteral("Press the circle to record 3 seconds of sound.  Play to hear it."));
    // Passes the address of the node's own control object, so the recorder works on the node's
    // state and not on a copy.
    recorder_->bind(&node_.MMControl1());
    QPushButton* cmdSendSound =
        button(this, "cmdSendSound", "Send .wav Recording to Selected", nullptr);
    bindEnabled(cmdSendSound, form.cmdSendSoundEnabled);
    connect(cmdSendSound, &QPushButton::clicked, this, [this] { node_.cmdSendSound_Click(); });
    auto* soundRow = new QHBoxLayout;
    soundRow->setSpacing(6);
    soundRow->addWidget(mic, 1);
    soundRow->addWidget(recorder_);
    soundRow->addWidget(cmdSendSound);
    grid->addLayout(soundRow, 5, 0, 1, 2);

    // Spare width is shared 3 to 2, about 300 and 200 out of 500 pixels where minimum sizes allow.
    // Row 1 alone takes spare height, so the transcript and the tree grow with the window while
    // the entry box keeps its 44 pixels.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(1, 1);
}

}  // namespace qb::ui
