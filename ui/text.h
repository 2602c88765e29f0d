#pragma once
// The logic holds text as UTF-8 bytes; the widgets show it as Unicode, bytes that are not
// valid UTF-8 as replacement characters. What the user types goes to the logic whole; a peer
// on the plain wire gets it in the code page, so a typing box is told what that cannot hold.

#include <QList>
#include <QString>
#include <functional>
#include <string>
#include <utility>

#include "core/codepage.h"

namespace qb::ui {

class TextForm {
public:
    // Told, at every edit, what the typed text holds that the code page cannot (often
    // nothing): those characters reach plain peers as "?".
    using NotHeld = std::function<void(std::u32string)>;

    static TextForm typed(const core::CodePage& cp, NotHeld notHeld) {
        return TextForm(&cp, std::move(notHeld));
    }
    static TextForm utf8() { return TextForm(nullptr, {}); }

    QString decode(const std::string& s) const {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    }

    // Typed: the text is the user's edit, and what it holds beyond the code page is told.
    std::string encode(const QString& s, bool typed = false) const {
        const QByteArray b = s.toUtf8();
        std::string bytes(b.constData(), static_cast<std::size_t>(b.size()));
        if (typed && cp_ && notHeld_) notHeld_(cp_->fromUtf8(bytes).unheld);
        return bytes;
    }

    // Several-line boxes: the logic and the wire put CR LF between lines, the widgets LF.
    QString decodeLines(const std::string& s) const {
        QString t = decode(s);
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return t;
    }
    std::string encodeLines(QString s, bool typed = false) const {
        s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        s.replace(QChar::LineSeparator, QLatin1Char('\n'));
        s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        return encode(s, typed);
    }
    // The widget shows the field's text again, not typed: nothing is to be told of it.
    void shown() const {
        if (notHeld_) notHeld_({});
    }

private:
    TextForm(const core::CodePage* cp, NotHeld notHeld) : cp_(cp), notHeld_(std::move(notHeld)) {}

    const core::CodePage* cp_;
    NotHeld notHeld_;
};

}  // namespace qb::ui
