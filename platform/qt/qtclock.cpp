#include "platform/qt/qtclock.h"

#include <QDate>
#include <QTime>
#include <utility>

namespace qb::platform::qt {

namespace {

void chopTrailingSpaces(QString& text) {
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
}

// Calls visit(position, quoted) for every character of a format; quoted characters are
// literal text and never fields.
template <typename Visit>
void scanFormat(const QString& format, Visit visit) {
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == u'\'') {
            quoted = !quoted;
            visit(i, true);
        } else {
            visit(i, quoted);
        }
    }
}

bool hasField(const QString& format, QChar field) {
    bool found = false;
    scanFormat(format, [&](qsizetype i, bool quoted) { found |= !quoted && format[i] == field; });
    return found;
}

// For the rare locale whose long form has no seconds: its short form, ":ss" after the minutes.
QString shortFormatWithSeconds(const QLocale& locale) {
    QString format = QtClock::withoutTimeZone(locale.timeFormat(QLocale::ShortFormat));
    qsizetype afterMinutes = -1;
    scanFormat(format, [&](qsizetype i, bool quoted) {
        if (!quoted && format[i] == u'm') afterMinutes = i + 1;
    });
    if (afterMinutes < 0) return format + QStringLiteral(":ss");
    return format.insert(afterMinutes, QStringLiteral(":ss"));
}

}  // namespace

QtClock::QtClock() : QtClock(QLocale::system()) {}

QtClock::QtClock(QLocale locale) : locale_(std::move(locale)) { elapsed_.start(); }

std::int64_t QtClock::nowMs() const {
    // Counted from the monotonic clock's own origin, so it never starts near zero.
    return elapsed_.msecsSinceReference() + elapsed_.elapsed();
}

std::string QtClock::shortDate() const {
    return locale_.toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

std::string QtClock::longTime() const {
    return locale_.toString(QTime::currentTime(), longTimeFormat(locale_)).toStdString();
}

QString QtClock::longTimeFormat(const QLocale& locale) {
    QString format = withoutTimeZone(locale.timeFormat(QLocale::LongFormat));
    if (hasField(format, u's')) return format;
    return shortFormatWithSeconds(locale);
}

QString QtClock::withoutTimeZone(const QString& format) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') quoted = !quoted;
        if (quoted || c != u't') {
            out += c;
            continue;
        }
        while (i + 1 < format.size() && format[i + 1] == u't') ++i;
        chopTrailingSpaces(out);
        qsizetype next = i + 1;
        while (next < format.size() && format[next].isSpace()) ++next;
        const bool bracketed =
            next < format.size() && ((out.endsWith(u'(') && format[next] == u')') ||
                                     (out.endsWith(u'[') && format[next] == u']'));
        if (bracketed) {
            out.chop(1);
            chopTrailingSpaces(out);
            i = next;
        } else if (out.isEmpty()) {
            i = next - 1;  // a zone in front: its separating spaces go too
        }
    }
    return out.trimmed();
}

}  // namespace qb::platform::qt
