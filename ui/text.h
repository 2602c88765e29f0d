#pragma once
// The logic holds text as bytes; the widgets show it as Unicode. Wire text (names, chat,
// welcome texts, file names of the wire, searches) is in the node's code page, where every
// byte is one character and back; names on disk and the transcript are UTF-8, where bytes
// that are not valid UTF-8 show as replacement characters.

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
    // nothing): those characters went into the field as "?".
    using NotHeld = std::function<void(std::u32string)>;

    static TextForm wire(const core::CodePage& cp, NotHeld notHeld = {}) {
        return TextForm(&cp, std::move(notHeld));
    }
    static TextForm utf8() { return TextForm(nullptr, {}); }

    QString decode(const std::string& s) const {
        if (!cp_) return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
        std::u32string text;
        text.reserve(s.size());
        for (const char b : s) text += cp_->toUnicode(static_cast<unsigned char>(b));
        return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
    }

    // Typed: the text is the user's edit, and what it holds beyond the code page is told.
    std::string encode(const QString& s, bool typed = false) const {
        if (!cp_) {
            const QByteArray b = s.toUtf8();
            return std::string(b.constData(), static_cast<std::size_t>(b.size()));
        }
        const auto ucs4 = s.toUcs4();
        const std::u32string text(ucs4.begin(), ucs4.end());
        core::CodePage::Encoded e = cp_->fromUnicode(text);
        if (typed && notHeld_) notHeld_(std::move(e.unheld));
        return std::move(e.bytes);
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
    // The widget shows the field's text again, which the code page holds whole.
    void shown() const {
        if (notHeld_) notHeld_({});
    }

private:
    TextForm(const core::CodePage* cp, NotHeld notHeld) : cp_(cp), notHeld_(std::move(notHeld)) {}

    const core::CodePage* cp_;
    NotHeld notHeld_;
};

}  // namespace qb::ui
