#include "ui/factsbeside.h"

#include <QDateTime>
#include <QListWidget>
#include <QLocale>
#include <QPointer>

#include "sharing/transferrecords.h"

namespace qb::ui {

QString factsText(const std::string& facts) {
    if (facts.empty()) return {};
    const auto tab = facts.find('\t');
    const std::string bytes = facts.substr(0, tab);
    const QString size = bytes.empty()
                             ? QStringLiteral("?")
                             : QString::fromStdString(sharing::sizeText(std::stoll(bytes)));
    if (tab == std::string::npos) return size;
    // The day alone: it tells an old copy from a new one, and the time of day would take the
    // room the name needs.
    const std::string secs = facts.substr(tab + 1);
    QString when;
    if (!secs.empty())
        when = QLocale().toString(QDateTime::fromSecsSinceEpoch(std::stoll(secs)).date(),
                                  QLocale::ShortFormat);
    return size + QLatin1Char('\t') + when;
}

void showFactsBeside(QListWidget* w, core::ListBox& facts) {
    QPointer<QListWidget> p(w);
    facts.onChange([p, &facts](core::ListBox::Change c, int at) {
        if (!p || (c != core::ListBox::Change::Reset && c != core::ListBox::Change::Added) ||
            at < 0 || at >= p->count() || at >= facts.count())
            return;
        p->item(at)->setData(factsRole, factsText(facts.item(at)));
    });
}

}  // namespace qb::ui
