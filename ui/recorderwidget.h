#pragma once
// The voice recorder's own row of buttons: back to the start, play, stop and record. What the
// buttons do belongs to the voice clip; this widget only reports the presses.

#include <QWidget>

class QToolButton;

namespace qb::ui {

class RecorderWidget : public QWidget {
    Q_OBJECT
  public:
    explicit RecorderWidget(QWidget* parent = nullptr);

    QToolButton* prevButton() const { return prev_; }
    QToolButton* playButton() const { return play_; }
    QToolButton* stopButton() const { return stop_; }
    QToolButton* recordButton() const { return record_; }

  signals:
    void prevClicked();
    void playClicked();
    void stopClicked();
    void recordClicked();

  private:
    QToolButton* button(const QString& name, const QString& picture);

    QToolButton* prev_;
    QToolButton* play_;
    QToolButton* stop_;
    QToolButton* record_;
};

}  // namespace qb::ui
