/*
 * Links four tool buttons to a bound recorder in both directions. A click becomes one of the
 * widget's own signals, which bind connects to the recorder's press; the recorder's onChange comes
 * back through showMode, which enables the buttons its mode allows.
 */
#include "ui/recorderwidget.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <utility>

#include "ui/pictures.h"

namespace qb::ui {

RecorderWidget::RecorderWidget(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    prev_ = button(QStringLiteral("Prev"), QStringLiteral("mmPrev"));
    play_ = button(QStringLiteral("Play"), QStringLiteral("mmPlay"));
    stop_ = button(QStringLiteral("Stop"), QStringLiteral("mmStop"));
    record_ = button(QStringLiteral("Record"), QStringLiteral("mmRecord"));
    for (QToolButton* b : {prev_, play_, stop_, record_}) row->addWidget(b);
    connect(prev_, &QToolButton::clicked, this, &RecorderWidget::prevClicked);
    connect(play_, &QToolButton::clicked, this, &RecorderWidget::playClicked);
    connect(stop_, &QToolButton::clicked, this, &RecorderWidget::stopClicked);
    connect(record_, &QToolButton::clicked, this, &RecorderWidget::recordClicked);
}

// Clears the recorder's onChange, which holds this widget's pointer and would otherwise be called
// after its death.
RecorderWidget::~RecorderWidget() { bind(nullptr); }

void RecorderWidget::bind(platform::Recorder* recorder) {
    using platform::RecorderButton;
    // The old recorder is written to here, so it must still be alive when another is bound.
    if (recorder_) recorder_->onChange = nullptr;
    // Without these a second bind would send each click twice. They drop every receiver of the
    // four signals, outside ones too, so such listeners must connect after bind.
    disconnect(this, &RecorderWidget::prevClicked, nullptr, nullptr);
    disconnect(this, &RecorderWidget::playClicked, nullptr, nullptr);
    disconnect(this, &RecorderWidget::stopClicked, nullptr, nullptr);
    disconnect(this, &RecorderWidget::recordClicked, nullptr, nullptr);
    recorder_ = recorder;
    if (!recorder_) return;
    const std::pair<void (RecorderWidget::*)(), RecorderButton> presses[] = {
        {&RecorderWidget::prevClicked, RecorderButton::Prev},
        {&RecorderWidget::playClicked, RecorderButton::Play},
        {&RecorderWidget::stopClicked, RecorderButton::Stop},
        {&RecorderWidget::recordClicked, RecorderButton::Record},
    };
    // The copy b = b is needed because C++17 lambdas cannot capture a structured binding directly.
    // recorder_ is read at the press, and is not null while these connections exist.
    for (const auto& [signal, b] : presses)
        connect(this, signal, this, [this, b = b] { recorder_->press(b); });
    recorder_->onChange = [this] { showMode(recorder_->mode()); };
    // Shows the present mode at once, as onChange reports only later changes.
    showMode(recorder_->mode());
}

// Playing leaves Prev and Stop usable, Recording leaves Stop and Record, Open all but Stop; any
// other mode disables all four.
void RecorderWidget::showMode(platform::RecorderMode mode) {
    using platform::RecorderMode;
    const bool open = mode == RecorderMode::Open;
    prev_->setEnabled(open || mode == RecorderMode::Playing);
    play_->setEnabled(open);
    stop_->setEnabled(mode == RecorderMode::Recording || mode == RecorderMode::Playing);
    // Pressed again while recording, record starts the clip anew.
    record_->setEnabled(open || mode == RecorderMode::Recording);
}

QToolButton* RecorderWidget::button(const QString& name, const QString& pictureKey) {
    auto* b = new QToolButton(this);
    // Named after the recorder's buttons; no tooltip of their own, so the recorder's shows.
    b->setObjectName(QStringLiteral("MMControl1_") + name);
    b->setIcon(picture(pictureKey));
    b->setIconSize(QSize(14, 14));
    b->setAccessibleName(name);
    b->setAutoRaise(false);
    return b;
}

}  // namespace qb::ui
