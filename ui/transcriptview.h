#pragma once
// The chat transcript: read-only rich text that only grows. Each append the logic announces
// is added at the end in place, so a long transcript costs nothing per line. A red line stays
// red only until the next append, as the transcript's colouring has always behaved.

#include <QTextEdit>

#include "core/tree.h"

namespace qb::ui {

class TranscriptView : public QTextEdit {
    Q_OBJECT
  public:
    TranscriptView(core::Transcript& transcript, QWidget* parent = nullptr);

  private:
    void append(const std::string& piece, bool red);

    core::Transcript& transcript_;
    int redStart_ = -1;
    int redEnd_ = -1;
};

}  // namespace qb::ui
