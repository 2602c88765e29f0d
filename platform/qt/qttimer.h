#pragma once
// A single-shot timer over QTimer.

#include <memory>

#include "platform/timer.h"

class QTimer;

namespace qb::platform::qt {

class QtTimer : public Timer {
  public:
    QtTimer();
    QtTimer(const QtTimer&) = delete;
    QtTimer& operator=(const QtTimer&) = delete;
    ~QtTimer() override;

    void start(int intervalMs) override;
    void stop() override;
    bool isActive() const override;

  private:
    void fire();

    QTimer* timer_;
    bool firing_ = false;  // inside onTimeout, so inside the QTimer's own signal
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qb::platform::qt
