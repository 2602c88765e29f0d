#pragma once
// Monotonic milliseconds and the locale's date and time texts.

#include <QElapsedTimer>
#include <QLocale>
#include <QString>

#include "platform/timer.h"

namespace qb::platform::qt {

class QtClock : public Clock {
  public:
    QtClock();  // the system's locale
    explicit QtClock(QLocale locale);

    std::int64_t nowMs() const override;
    std::string shortDate() const override;
    std::string longTime() const override;

    // The locale's long time format with seconds but without its time-zone name.
    static QString longTimeFormat(const QLocale& locale);
    // A QLocale time format with the zone fields ("t", "tttt", ...) taken out, together
    // with the spaces and the brackets that only served them.
    static QString withoutTimeZone(const QString& format);

  private:
    QLocale locale_;
    QElapsedTimer elapsed_;
};

}  // namespace qb::platform::qt
