#pragma once
// Notes on the desktop through its notification server: org.freedesktop.Notifications on the
// session bus. Every call is asynchronous; a bus without the server (or no bus at all) answers
// each note with id 0, so that the caller can tell the user some other way.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

#include "platform/news.h"

namespace qb::platform::qt {

class DBusNotifier : public QObject, public platform::Notifier {
    Q_OBJECT
public:
    // A server that takes longer than this over a note is taken to be away.
    static constexpr int callTimeoutMs = 5000;

    // The program's name and icon as the desktop shows them beside each note.
    explicit DBusNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                          QString appName = QStringLiteral("Quinbarrow"),
                          QString appIcon = QStringLiteral("quinbarrow"),
                          QObject* parent = nullptr);

    void notify(const Note& note, std::uint32_t replaces, Shown shown) override;
    void close(std::uint32_t id) override;

private Q_SLOTS:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    struct Waiting {
        Note note;
        std::uint32_t replaces;
        Shown shown;
    };
    // Learns once whether the server reads the body as markup, then sends what waits.
    void askCapabilities();
    void send(const Waiting& w);
    static void answer(const Shown& shown, std::uint32_t id);

    QDBusConnection bus_;
    QString appName_;
    QString appIcon_;
    // Whether the server reads markup in the body; unknown until it has said.
    std::optional<bool> markup_;
    bool asking_ = false;
    std::vector<Waiting> waiting_;
};

}  // namespace qb::platform::qt
