/*
 * Shows notes through asynchronous D-Bus calls to the desktop's notification server and hands the
 * server's signals on as callbacks. Once markup_ is known a note is sent at once; until then it
 * waits in waiting_ while a single GetCapabilities call is under way, whose reply sends or fails
 * everything waiting. The caller's Shown gets the server's id, or 0 on failure. A failed Notify
 * forgets markup_, so the next note begins with the question again.
 */
#include "platform/qt/dbusnotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace qb::platform::qt {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// The action a click on the note itself invokes.
const QString defaultAction = QStringLiteral("default");

QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

}  // namespace

DBusNotifier::DBusNotifier(QDBusConnection bus, QString appName, QString appIcon, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      appName_(std::move(appName)),
      appIcon_(std::move(appIcon)) {
    if (!bus_.isConnected()) return;
    // The server's signals go to every client; the ids tell which notes are ours.
    bus_.connect(QString(), path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(QString(), path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
}

// An empty Shown is allowed: the caller then has no interest in the id.
void DBusNotifier::answer(const Shown& shown, std::uint32_t id) {
    if (shown) shown(id);
}

void DBusNotifier::notify(const Note& note, std::uint32_t replaces, Shown shown) {
    Waiting w{note, replaces, std::move(shown)};
    if (!bus_.isConnected()) {
        // The caller hears from the event loop, as it would from the bus.
        QTimer::singleShot(0, this, [s = std::move(w.shown)] { answer(s, 0); });
        return;
    }
    // Tests whether the answer is known, not what it is: a server that reads no markup also gets
    // its notes directly.
    if (markup_) {
        send(w);
        return;
    }
    waiting_.push_back(std::move(w));
    askCapabilities();
}

void DBusNotifier::askCapabilities() {
    // Three notes before the reply make one call and three entries, sent in the order they came.
    if (asking_) return;
    asking_ = true;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        asking_ = false;
        const QDBusPendingReply<QStringList> reply = *w;
        // Moved out first, with asking_ already cleared: a Shown told of the failure may call
        // notify again, which then adds to a fresh list and asks anew instead of changing the list
        // being walked.
        std::vector<Waiting> waiting = std::move(waiting_);
        waiting_.clear();
        if (reply.isError()) {
            // No server now; the next note asks again, as one may have started since.
            for (const Waiting& n : waiting) answer(n.shown, 0);
            return;
        }
        // Must be set before send, which reads the value without checking for one.
        markup_ = reply.value().contains(QStringLiteral("body-markup"));
        for (const Waiting& n : waiting) send(n);
    });
}

void DBusNotifier::send(const Waiting& w) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // For a server that reads markup, "a < b" goes out as "a &lt; b"; one that does not would show
    // the escape itself.
    const QString body = *markup_ ? text(w.note.body).toHtmlEscaped() : text(w.note.body);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quinbarrow"));
    if (!w.note.category.empty()) hints.insert(QStringLiteral("category"), text(w.note.category));
    // Order and integer types follow the signature of Notify. Actions come in pairs of key and
    // label, and -1 leaves the expiry to the server.
    call << appName_ << quint32(w.replaces) << appIcon_ << text(w.note.summary) << body
         << QStringList{defaultAction, QStringLiteral("Show")} << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, shown = w.shown](QDBusPendingCallWatcher* pending) {
                pending->deleteLater();
                const QDBusPendingReply<uint> reply = *pending;
                if (reply.isError()) {
                    // The server has gone: ask again before the next note.
                    markup_.reset();
                    answer(shown, 0);
                    return;
                }
                answer(shown, reply.value());
            });
}

void DBusNotifier::close(std::uint32_t id) {
    // 0 stands for a note that was never shown, so there is nothing to close.
    if (!bus_.isConnected() || id == 0) return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface,
                                                       QStringLiteral("CloseNotification"));
    call << quint32(id);
    bus_.asyncCall(call, callTimeoutMs);
}

void DBusNotifier::actionInvoked(uint id, const QString& actionKey) {
    // Ids of other programs' notes pass through too; the receiver has to compare them with its
    // own.
    if (actionKey == defaultAction && onActivated) onActivated(id);
}

void DBusNotifier::notificationClosed(uint id, uint) {
    if (onClosed) onClosed(id);
}

}  // namespace qb::platform::qt
