#pragma once
// News for a user whose window is not in front: a note on the desktop, or where the desktop
// has no notification server, the window asks for attention (its urgency hint). Nothing while
// the main window is active, where the user sees it anyway.
//
// News gathers by the page it belongs to (chat, downloads, uploads), each with one note on the
// desktop that later news replaces: a burst of chat lines is one note that says how many came,
// and notes of one page follow each other no faster than one per holdMs. A click on the note
// brings the window forward on its page; the window coming forward takes the notes down.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "core/forms.h"
#include "platform/news.h"

namespace qb::ui {

class NewsDesk : public QObject {
    Q_OBJECT
public:
    // News that comes within this of the first of a burst goes into the same note.
    static constexpr int gatherMs = 250;
    // Between two notes of one page, at least this.
    static constexpr int holdMs = 2000;
    // The lines of the latest news a note shows; the summary counts all.
    static constexpr std::size_t linesShown = 3;
    // A chat line or welcome text shows its first words, up to this many characters.
    static constexpr int firstWordsChars = 80;

    // The window and the notifier must outlive the desk; the form is the window's.
    NewsDesk(QWidget& window, core::MainForm& form, platform::Notifier& notifier,
             QObject* parent = nullptr);
    ~NewsDesk() override;

    void news(const platform::News& n);

    // Asks for the user's attention where no note could be shown. Tests replace it.
    std::function<void()> alert;

    // A note's summary and body for the page's news, the oldest first; count is all of it
    // since the user last looked, of which latest are the newest.
    static platform::Note noteFor(int page, int count, const std::deque<platform::News>& latest);
    static QString firstWords(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    enum Page { Chat = 0, Download = 1, Upload = 2, Pages = 3 };
    struct Thread {
        std::deque<platform::News> latest;  // at most linesShown
        int count = 0;                      // since the user last looked
        bool waiting = false;               // news not yet in a note
        std::uint32_t noteId = 0;           // the note on the desktop, 0 for none
        bool sending = false;               // a note is on its way; its id not known yet
        bool closeWhenShown = false;        // the user looked while it was on its way
        QTimer timer;
        std::int64_t lastSentMs = -holdMs;
    };
    static int pageOf(platform::News::Kind k);
    void schedule(int page);
    void send(int page);
    void shown(int page, std::uint32_t id);
    void activated(std::uint32_t id);
    void closed(std::uint32_t id);
    // The user has looked: the notes go and the counts start again.
    void seen();

    QPointer<QWidget> window_;
    core::MainForm& form_;
    platform::Notifier& notifier_;
    std::array<Thread, Pages> threads_;
    QElapsedTimer clock_;
};

}  // namespace qb::ui
