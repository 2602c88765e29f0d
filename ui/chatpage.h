#pragma once
// The "Connections/Chat" page: the transcript, the entry box, the connections tree and the
// voice recorder.

#include <QWidget>

#include "node/node.h"

class QPushButton;
class QTreeWidget;

namespace qb::ui {

class ChatEntry;
class RecorderWidget;
class TranscriptView;
class TreeBinder;

class ChatPage : public QWidget {
    Q_OBJECT
public:
    ChatPage(node::Node& node, QWidget* parent = nullptr);

    QTreeWidget* tree() const { return tvwConnects_; }
    RecorderWidget* recorder() const { return recorder_; }

private:
    node::Node& node_;
    TranscriptView* txtOutput_;
    ChatEntry* txtSend_;
    QTreeWidget* tvwConnects_;
    TreeBinder* treeBinder_;
    RecorderWidget* recorder_;
};

}  // namespace qb::ui
