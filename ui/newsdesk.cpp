/*
 * Turns news into desktop notes, one per page at a time, while the window is not active. news()
 * files each item under its page and schedule() starts that page's timer; send() then hands the
 * note to the notifier, and shown() receives its id. News that arrives while a note is on its way
 * only waits, and shown() schedules it. The ids lead activated() and closed() back to the page,
 * and seen() clears all pages once the user looks at the window.
 */
#include "ui/newsdesk.h"

#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <algorithm>

namespace qb::ui {

namespace {

using Kind = platform::News::Kind;

QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QString peerOf(const platform::News& n) {
    return n.peer.empty() ? QStringLiteral("a peer") : text(n.peer);
}

bool failed(Kind k) { return k == Kind::DownloadFailed || k == Kind::UploadFailed; }

// What the news is about, on one line of its own.
QString line(const platform::News& n) {
    const QString peer = peerOf(n);
    const QString words = NewsDesk::firstWords(text(n.text));
    switch (n.kind) {
        case Kind::Chat:
            return peer + QStringLiteral(": ") + words;
        case Kind::Welcome:
            return QStringLiteral("Welcome from %1: %2").arg(peer, words);
        case Kind::ClipPlayed:
            return QStringLiteral("A voice clip from %1 was played.").arg(peer);
        case Kind::Downloaded:
            return QStringLiteral("%1 from %2").arg(text(n.text), peer);
        case Kind::Uploaded:
            return QStringLiteral("%1 to %2").arg(text(n.text), peer);
        case Kind::DownloadFailed:
            return QStringLiteral("%1 from %2 failed: %3").arg(text(n.text), peer, text(n.reason));
        case Kind::UploadFailed:
            return QStringLiteral("%1 to %2 failed: %3").arg(text(n.text), peer, text(n.reason));
    }
    return words;
}

// A note for one piece of news.
platform::Note single(const platform::News& n) {
    const QString peer = peerOf(n);
    QString summary, body;
    switch (n.kind) {
        case Kind::Chat:
            summary = peer;
            body = NewsDesk::firstWords(text(n.text));
            break;
        case Kind::Welcome:
            summary = QStringLiteral("Welcome from %1").arg(peer);
            body = NewsDesk::firstWords(text(n.text));
            break;
        case Kind::ClipPlayed:
            summary = QStringLiteral("Voice clip from %1").arg(peer);
            body = QStringLiteral("It was played.");
            break;
        case Kind::Downloaded:
            summary = QStringLiteral("Download finished");
            break;
        case Kind::Uploaded:
            summary = QStringLiteral("Upload finished");
            break;
        case Kind::DownloadFailed:
            summary = QStringLiteral("Download failed");
            break;
        case Kind::UploadFailed:
            summary = QStringLiteral("Upload failed");
            break;
    }
    // Finished and failed transfers set no body above, so they get the full line; so does a chat
    // or welcome whose text is blank.
    if (body.isEmpty()) body = line(n);
    return {summary.toStdString(), body.toStdString(), {}};
}

}  // namespace

NewsDesk::NewsDesk(QWidget& window, core::MainForm& form, platform::Notifier& notifier,
                   QObject* parent)
    : QObject(parent), window_(&window), form_(form), notifier_(notifier) {
    clock_.start();
    alert = [this] {
        if (window_) QApplication::alert(window_);
    };
    for (int page = 0; page < Pages; ++page) {
        QTimer& t = threads_[page].timer;
        t.setSingleShot(true);
        connect(&t, &QTimer::timeout, this, [this, page] { send(page); });
    }
    // The notifier outlives the desk and may answer late, so its callbacks check a guarded pointer
    // instead of relying on this.
    QPointer<NewsDesk> self(this);
    notifier_.onActivated = [self](std::uint32_t id) {
        if (self) self->activated(id);
    };
    notifier_.onClosed = [self](std::uint32_t id) {
        if (self) self->closed(id);
    };
    window.installEventFilter(this);
}

NewsDesk::~NewsDesk() {
    notifier_.onActivated = nullptr;
    notifier_.onClosed = nullptr;
}

QString NewsDesk::firstWords(const QString& text) {
    // One line: the note is a glance, not the transcript.
    QString flat = text.simplified();
    if (flat.size() <= firstWordsChars) return flat;
    int cut = flat.lastIndexOf(QLatin1Char(' '), firstWordsChars);
    // The cut falls on the last space within reach, unless that would lose more than half: with
    // the last space at 30 the text is cut at 80, in the middle of a word.
    if (cut < firstWordsChars / 2) cut = firstWordsChars;
    // A pair of surrogates stays whole.
    if (flat.at(cut - 1).isHighSurrogate()) --cut;
    return flat.left(cut) + QChar(0x2026);
}

int NewsDesk::pageOf(Kind k) {
    switch (k) {
        case Kind::Downloaded:
        case Kind::DownloadFailed:
            return Download;
        case Kind::Uploaded:
        case Kind::UploadFailed:
            return Upload;
        default:
            return Chat;
    }
}

// A single item gets a note worded for its kind, more get a summary with a line each. With a count
// of 5 and three items kept, the summary says 5 and the body is an ellipsis line followed by those
// three.
platform::Note NewsDesk::noteFor(int page, int count, const std::deque<platform::News>& latest) {
    if (latest.empty()) return {};
    // Only the items still kept are looked at, so a failure that has dropped out of them no longer
    // marks the note as an error.
    const bool anyFailed = std::any_of(latest.begin(), latest.end(),
                                       [](const platform::News& n) { return failed(n.kind); });
    const std::string category = page == Chat ? "im.received"
                                 : anyFailed  ? "transfer.error"
                                              : "transfer.complete";
    if (count == 1) {
        platform::Note note = single(latest.back());
        note.category = category;
        return note;
    }
    QString summary = page == Chat       ? QStringLiteral("%1 new messages").arg(count)
                      : page == Download ? QStringLiteral("%1 downloads ended").arg(count)
                                         : QStringLiteral("%1 uploads ended").arg(count);
    QStringList lines;
    if (count > static_cast<int>(latest.size())) lines << QString(QChar(0x2026));
    for (const platform::News& n : latest) lines << line(n);
    return {summary.toStdString(), lines.join(QLatin1Char('\n')).toStdString(), category};
}

void NewsDesk::news(const platform::News& n) {
    // The user sees the window: the news is in it.
    if (!window_ || window_->isActiveWindow()) return;
    Thread& t = threads_[pageOf(n.kind)];
    t.latest.push_back(n);
    // The oldest item goes when a fourth arrives; count still includes it.
    if (t.latest.size() > linesShown) t.latest.pop_front();
    ++t.count;
    t.waiting = true;
    schedule(pageOf(n.kind));
}

void NewsDesk::schedule(int page) {
    Thread& t = threads_[page];
    // A note on its way is answered first: the next replaces it, and needs its id.
    if (t.sending || t.timer.isActive()) return;
    // The wait is what is left of holdMs, but at least gatherMs. A note sent 500 ms ago gives 1500
    // ms, one sent 1900 ms ago gives 250. lastSentMs starts at minus holdMs, so a page's first
    // note waits only the 250.
    const std::int64_t sinceLast = clock_.elapsed() - t.lastSentMs;
    t.timer.start(static_cast<int>(std::max<std::int64_t>(gatherMs, holdMs - sinceLast)));
}

void NewsDesk::send(int page) {
    Thread& t = threads_[page];
    if (!t.waiting) return;
    // The window may have become active since the timer started; then no note is needed.
    if (window_ && window_->isActiveWindow()) {
        seen();
        return;
    }
    // Cleared before the note goes out, so news that comes while it is on its way sets the mark
    // anew and shown() can tell. The old id goes along so that the new note replaces the one on
    // the desktop.
    t.waiting = false;
    t.sending = true;
    t.lastSentMs = clock_.elapsed();
    QPointer<NewsDesk> self(this);
    notifier_.notify(noteFor(page, t.count, t.latest), t.noteId, [self, page](std::uint32_t id) {
        if (self) self->shown(page, id);
    });
}

void NewsDesk::shown(int page, std::uint32_t id) {
    Thread& t = threads_[page];
    t.sending = false;
    // The user looked while the note was on its way, when seen() had no id to close it by; now the
    // id is known and the note is taken down.
    if (std::exchange(t.closeWhenShown, false)) {
        notifier_.close(id);
        t.noteId = 0;
        return;
    }
    t.noteId = id;
    // No notification server: the window asks for attention instead.
    if (id == 0 && alert) alert();
    if (t.waiting) schedule(page);
}

void NewsDesk::activated(std::uint32_t id) {
    // An id of 0 stands for no note, and pages without one hold 0 as well, so it must not match.
    const auto it = std::find_if(threads_.begin(), threads_.end(),
                                 [id](const Thread& t) { return id != 0 && t.noteId == id; });
    if (it == threads_.end() || !window_) return;
    // The index of the entry is also the number of the page's tab.
    form_.SSTab1 = static_cast<int>(it - threads_.begin());
    window_->show();
    if (window_->isMinimized())
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
    seen();
}

void NewsDesk::closed(std::uint32_t id) {
    for (Thread& t : threads_) {
        if (id == 0 || t.noteId != id) continue;
        // The user dismissed it (or it expired): the next news starts a note of its own.
        t.noteId = 0;
        // With news still waiting the count and lines are kept, so the next note covers them too;
        // otherwise counting starts afresh.
        if (!t.waiting) {
            t.count = 0;
            t.latest.clear();
        }
    }
}

void NewsDesk::seen() {
    for (Thread& t : threads_) {
        t.timer.stop();
        t.latest.clear();
        t.count = 0;
        t.waiting = false;
        if (t.sending) t.closeWhenShown = true;
        // The id is set to 0 before close() is called, so a closed() that comes back for it finds
        // no match.
        if (t.noteId != 0) notifier_.close(std::exchange(t.noteId, 0));
    }
}

bool NewsDesk::eventFilter(QObject* watched, QEvent* e) {
    // Any activation of the window counts as looking, whichever page is in front.
    if (watched == window_ && e->type() == QEvent::WindowActivate) seen();
    return QObject::eventFilter(watched, e);
}

}  // namespace qb::ui
