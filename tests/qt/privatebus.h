#pragma once
// A session bus of the test's own: a dbus-daemon on a socket in the test's scratch folder, and
// a small notification server on it that keeps every note it is given and can be clicked.

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <filesystem>
#include <vector>

namespace qb::qttest {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A connection of its own to the bus, under a name unique to the process.
    QDBusConnection connect();

private:
    std::filesystem::path dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Note {
        uint id = 0;
        uint replaces = 0;
        QString app, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
    };

    // Takes the server's name on the bus; markup: whether it says it reads markup in bodies.
    FakeNotifications(QDBusConnection bus, bool markup = false);
    ~FakeNotifications() override;
    bool registered() const { return registered_; }

    std::vector<Note> notes;   // every Notify, in order
    std::vector<uint> closed;  // every CloseNotification, in order

    // The user clicks the note: the default action.
    void click(uint id);

public Q_SLOTS:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeoutMs);
    QStringList GetCapabilities();
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion);

private:
    QDBusConnection bus_;
    bool markup_;
    bool registered_ = false;
    uint lastId_ = 0;
};

}  // namespace qb::qttest
