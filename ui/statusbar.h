#pragma once
// The four-panel status bar: the panels' texts follow the form state, except panel 3, which
// shows today's date and turns it over at midnight by itself. Above the panels, which take the
// window's whole width, a line says what the user's last save did.

#include <QDateTime>
#include <QStatusBar>
#include <array>
#include <functional>

#include "core/forms.h"

class QLabel;
class QTimer;

namespace qb::ui {

class StatusBar : public QStatusBar {
    Q_OBJECT
public:
    // Panel widths in 1/1440 inch, left to right.
    static constexpr std::array<int, 4> panelTwips{2600, 2500, 800, 1440};
    using Now = std::function<QDateTime()>;

    // now reads the clock; a test may give a clock of its own.
    StatusBar(core::MainForm& form, QWidget* parent = nullptr, Now now = {});

    // Panel n, counted from 1.
    QLabel* panel(int n) const { return panels_.at(static_cast<std::size_t>(n - 1)); }
    // The line above the panels: its text cut in the middle where it would not fit, whole in
    // its tooltip.
    QLabel* messageLine() const { return message_; }
    // Whether every panel shows its longest text whole in the present font.
    bool textsFit() const;

protected:
    void changeEvent(QEvent* e) override;

private:
    void showDate();
    void fitDate();

    Now now_;
    std::array<QLabel*, 4> panels_{};
    QLabel* message_ = nullptr;
    QTimer* dateTimer_;
};

}  // namespace qb::ui
