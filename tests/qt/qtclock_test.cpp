// The clock's monotonic milliseconds and the locale's date and time texts.

#include "platform/qt/qtclock.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include "eventloop.h"

namespace qb::platform::qt {
namespace {

// Finds the pattern anywhere in the text, so a pattern meant for the whole text needs its own ^
// and $.
bool matches(const std::string& text, const char* pattern) {
    return QRegularExpression(QString::fromUtf8(pattern))
        .match(QString::fromStdString(text))
        .hasMatch();
}

TEST(QtClock, NowFollowsTheMonotonicClock) {
    QtClock clock;
    const std::int64_t before = clock.nowMs();
    qttest::spinFor(50);
    const std::int64_t after = clock.nowMs();
    EXPECT_GE(after - before, 50);
    // Not zero even on the first reading, so the count does not start when the QtClock is made.
    EXPECT_GT(before, 0);
}

// The clock gives the present moment, so only the shape of the texts can be checked. The locale is
// passed in, which keeps the machine's own settings out of it.
TEST(QtClock, TextsFollowTheLocale) {
    const struct {
        const char* locale;
        const char* datePattern;
        const char* timePattern;
    } cases[] = {
        {"en_US", R"(^\d{1,2}/\d{1,2}/\d{2}$)", R"(^\d{1,2}:\d{2}:\d{2}\s[AP]M$)"},
        {"de_DE", R"(^\d{2}\.\d{2}\.\d{2}$)", R"(^\d{2}:\d{2}:\d{2}$)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        QtClock clock{QLocale(QString::fromUtf8(c.locale))};
        EXPECT_TRUE(matches(clock.shortDate(), c.datePattern)) << clock.shortDate();
        EXPECT_TRUE(matches(clock.longTime(), c.timePattern)) << clock.longTime();
    }
}

// Formats one fixed time, so exact texts can be compared. An afternoon hour tells the two kinds of
// clock apart: 15 in "C", 3 with PM in "en_US".
TEST(QtClock, LongTimeHasSecondsAndNoZone) {
    const QTime at(15, 45, 12);
    const struct {
        const char* locale;
        const char* expected;
    } cases[] = {
        {"C", "15:45:12"},        {"en_US", "3:45:12 PM"},
        {"de_DE", "15:45:12"},    {"zh_CN", "15:45:12"},          // zone in front
        {"es_ES", "15:45:12"},    {"fa_IR", "۱۵:۴۵:۱۲"},          // zone in brackets
        {"zh_HK", "下午3:45:12"}, {"fr_CA", "15 h 45 min 12 s"},  // quoted words stay
        {"bg_BG", "15:45:12 ч."}, {"ko_KR", "오후 3시 45분 12초"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const QLocale locale(QString::fromUtf8(c.locale));
        EXPECT_EQ(locale.toString(at, QtClock::longTimeFormat(locale)).toStdString(), c.expected);
    }
}

// Runs through every locale Qt knows, to catch zone placings that the table above does not list.
TEST(QtClock, NoLocaleShowsTheZoneOrLosesTheSeconds) {
    const QTime at(15, 45, 12);
    const QString zone = QDateTime::currentDateTime().timeZoneAbbreviation();
    // Every string contains the empty one, so an empty abbreviation would make the check below
    // fail for all locales.
    ASSERT_FALSE(zone.isEmpty());
    for (const QLocale& locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                          QLocale::AnyTerritory)) {
        const QString text = locale.toString(at, QtClock::longTimeFormat(locale));
        EXPECT_FALSE(text.contains(zone))
            << locale.name().toStdString() << ": " << text.toStdString();
        // The seconds are written by the same locale, so they match where it has digits of its
        // own, as fa_IR does.
        EXPECT_TRUE(text.contains(locale.toString(at, QStringLiteral("ss"))))
            << locale.name().toStdString() << ": " << text.toStdString();
        // A zone cut from either end must take the space beside it along.
        EXPECT_EQ(text, text.trimmed()) << locale.name().toStdString();
    }
}

// Only a t outside quotes is a zone field: the one in 'et' stays. A doubled quote inside quoted
// text does not end it, so 'o''clock' is kept whole. Brackets around a zone go with it.
TEST(QtClock, ZoneFieldsAreCutOutOfAnyFormat) {
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"h:mm:ss AP t", "h:mm:ss AP"},
        {"t HH:mm:ss", "HH:mm:ss"},
        {"H:mm:ss (t)", "H:mm:ss"},
        {"APh:mm:ss [t]", "APh:mm:ss"},
        {"HH:mm:ss tttt", "HH:mm:ss"},
        {"HH 'h' mm 'et' ss t", "HH 'h' mm 'et' ss"},
        {"HH:mm:ss 'o''clock' t", "HH:mm:ss 'o''clock'"},
        {"H:mm:ss 'ч'. t", "H:mm:ss 'ч'."},
        {"HH:mm:ss", "HH:mm:ss"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QtClock::withoutTimeZone(QString::fromUtf8(c.format)).toStdString(), c.expected)
            << c.format;
    }
}

}  // namespace
}  // namespace qb::platform::qt
