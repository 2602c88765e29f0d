#pragma once
// The voice recorder's own row of buttons: back to the start, play, stop and record. A bound
// recorder gets every press and decides what it does; the buttons follow its mode.

#include <QWidget>

#include "platform/recorder.h"

class QToolButton;

namespace qb::ui {

class RecorderWidget : public QWidget {
    Q_OBJECT
public:
    explicit RecorderWidget(QWidget* parent = nullptr);
    ~RecorderWidget() override;

    // The recorder must outlive the binding; bind(nullptr) ends it.
    void bind(platform::Recorder* recorder);
    // Which buttons a recorder in this mode can use.
    void showMode(platform::RecorderMode mode);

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
    platform::Recorder* recorder_ = nullptr;
};

}  // namespace qb::ui
