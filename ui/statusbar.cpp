#include "ui/statusbar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/binding.h"

namespace qb::ui {

namespace {

constexpr int twipsPerPixel = 15;  // 1440 per inch at 96 dots per inch
// Past midnight by this much the date has surely turned; a look that comes early just looks
// again.
constexpr int afterMidnightMs = 20;
// Timers stand still while the machine sleeps, and the clock may be set: however far midnight
// is, the date is read again this often.
constexpr int dateLookMaxMs = 60'000;

const char* const tooltips[4] = {"That's me!", "Number of current connections open.",
                                 "Todays date.", "Logging Enabled/Disabled."};

int designWidth(int n) {
    return (StatusBar::panelTwips[static_cast<std::size_t>(n - 1)] + twipsPerPixel / 2) /
           twipsPerPixel;
}

// The longest texts panels 2 and 4 show in a run.
const char* const longestTexts[4] = {nullptr, "Connections open: 888", nullptr, "Log: Off"};

// The width a panel needs to show the text whole.
int widthFor(const QLabel* l, const QString& text) {
    const QMargins m = l->contentsMargins();
    return l->fontMetrics().horizontalAdvance(text) + m.left() + m.right() + 2 * l->frameWidth() +
           2;
}
int widthFor(const QLabel* l) { return widthFor(l, l->text()); }

// A line as wide as the window whatever its text: a long one loses its middle, so that both
// what was done and the file's name stay in sight.
class MessageLine : public QLabel {
public:
    explicit MessageLine(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setContentsMargins(2, 0, 2, 0);
        // A label never given a text keeps the height of the font it was made with.
        setText(QStringLiteral(" "));
    }
    void setWhole(const QString& text) {
        whole_ = text;
        setToolTip(text);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        fit();
    }
    void changeEvent(QEvent* e) override {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::FontChange) fit();
    }

private:
    void fit() {
        setText(fontMetrics().elidedText(whole_, Qt::ElideMiddle, contentsRect().width()));
    }
    QString whole_;
};

}  // namespace

StatusBar::StatusBar(core::MainForm& form, QWidget* parent, Now now)
    : QStatusBar(parent), now_(now ? std::move(now) : Now(&QDateTime::currentDateTime)) {
    setObjectName(QStringLiteral("StatusBar1"));
    setSizeGripEnabled(false);
    auto* lines = new QWidget(this);
    auto* linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(0);
    auto* message = new MessageLine(lines);
    message->setObjectName(QStringLiteral("StatusBar1_message"));
    message_ = message;
    {
        QPointer<MessageLine> m(message);
        auto show = [m, &f = form.statusMessage] {
            if (m) m->setWhole(QString::fromStdString(f.get()));
        };
        show();
        form.statusMessage.onChange([show](const std::string&) { show(); });
    }
    linesLayout->addWidget(message);
    // The panels sit edge to edge: their widths add up to the window's width.
    auto* row = new QWidget(lines);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(row);
        l->setObjectName(QStringLiteral("StatusBar1_%1").arg(i + 1));
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setFixedWidth(designWidth(i + 1));
        l->setToolTip(QString::fromUtf8(tooltips[i]));
        l->setTextFormat(Qt::PlainText);
        l->setContentsMargins(2, 0, 2, 0);
        panels_[static_cast<std::size_t>(i)] = l;
        rowLayout->addWidget(l);
        if (i != 2) bindLabel(l, form.StatusBar1[static_cast<std::size_t>(i)], TextForm::utf8());
    }
    rowLayout->addStretch(1);
    linesLayout->addWidget(row);
    addWidget(lines, 1);
    dateTimer_ = new QTimer(this);
    dateTimer_->setSingleShot(true);
    // A coarse timer may be late by a twentieth of its interval.
    dateTimer_->setTimerType(Qt::PreciseTimer);
    connect(dateTimer_, &QTimer::timeout, this, &StatusBar::showDate);
    showDate();
}

void StatusBar::showDate() {
    const QDateTime now = now_();
    panel(3)->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
    fitDate();
    const QDateTime next(now.date().addDays(1), QTime(0, 0));
    const qint64 toMidnightMs = now.msecsTo(next) + afterMidnightMs;
    dateTimer_->start(static_cast<int>(std::clamp<qint64>(toMidnightMs, 0, dateLookMaxMs)));
}

// The date panel's design width holds a date of eight narrow characters. A longer one (a
// four-digit year, a month's name) widens it, and the fixed "Quinbarrow" panel beside it
// gives the room, so that the panels still end where they did.
void StatusBar::fitDate() {
    QLabel* date = panel(3);
    QLabel* name = panel(1);
    const int spare = designWidth(1) - std::min(designWidth(1), widthFor(name));
    const int extra = std::clamp(widthFor(date) - designWidth(3), 0, spare);
    date->setFixedWidth(designWidth(3) + extra);
    name->setFixedWidth(designWidth(1) - extra);
}

bool StatusBar::textsFit() const {
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        const QLabel* l = panels_[i];
        const QString text = longestTexts[i] ? QString::fromUtf8(longestTexts[i]) : l->text();
        if (widthFor(l, text) > l->width()) return false;
    }
    return true;
}

void StatusBar::changeEvent(QEvent* e) {
    QStatusBar::changeEvent(e);
    if (e->type() == QEvent::FontChange) fitDate();
}

}  // namespace qb::ui
