#pragma once
// A progress bar that, while it knows no end (a range of 0 to 0), shows a short block sliding
// along an empty groove instead of the style's own busy look, which some styles draw as a
// full bar when the picture stands still: a transfer of unknown size must never look done.

#include <QProgressBar>
#include <QTimer>

namespace qb::ui {

class BusyBar : public QProgressBar {
    Q_OBJECT
public:
    // How often the block moves, and the share of the groove it covers.
    static constexpr int stepMs = 60;
    static constexpr double blockShare = 0.25;

    explicit BusyBar(QWidget* parent = nullptr);

    bool busy() const { return minimum() == 0 && maximum() == 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    QTimer step_;
    int phase_ = 0;  // where the block is, in steps along the groove and back
};

}  // namespace qb::ui
