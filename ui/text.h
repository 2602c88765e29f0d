#pragma once
// The logic holds text as bytes; the widgets show it decoded as UTF-8. Bytes that are not
// valid UTF-8 show as replacement characters and are never dropped from the logic's copy.

#include <QString>
#include <string>

namespace qb::ui {

inline QString fromBytes(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string toBytes(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// Several-line boxes: the logic and the wire put CR LF between lines, the widgets LF.
inline QString linesFromBytes(const std::string& s) {
    QString t = fromBytes(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

inline std::string linesToBytes(QString s) {
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    s.replace(QChar::LineSeparator, QLatin1Char('\n'));
    s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return toBytes(s);
}

}  // namespace qb::ui
