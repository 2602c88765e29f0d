#pragma once
// DNS-SD through the Avahi daemon's D-Bus interface on the system bus: an entry group holds
// this node's service, a service browser finds the others, and each is resolved to its
// address, port and TXT record. Every call is asynchronous; the event loop never waits on
// the daemon.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <set>

#include "platform/servicedirectory.h"

namespace qb::platform::qt {

class AvahiDirectory : public QObject, public ServiceDirectory {
    Q_OBJECT
public:
    // The bus is the system bus unless another is given (tests give one of their own).
    explicit AvahiDirectory(QDBusConnection bus = QDBusConnection::systemBus());
    ~AvahiDirectory() override;

    void publish(const std::string& instance, const std::string& type, int port,
                 const TxtRecord& txt) override;
    void unpublish() override;
    void browse(const std::string& type) override;
    void stopBrowsing() override;

private slots:
    void itemNew(const QDBusMessage& m);
    void itemRemove(const QDBusMessage& m);

private:
    // The daemon came (again): what was asked of the last one is asked of it.
    void daemonArrived();
    QDBusMessage serverCall(const QString& method, const QList<QVariant>& args) const;
    // done runs with the reply. An error reply says the daemon is unavailable, unless quiet:
    // then done has it (one service that cannot be resolved says nothing of the daemon).
    void call(const QDBusMessage& m, std::function<void(const QDBusMessage&)> done,
              bool quiet = false);
    void unavailable(const QDBusMessage& error);
    void addService();
    void freeObject(QString& path, const char* interface);

    QDBusConnection bus_;
    QString groupPath_, browserPath_, type_;
    // The service to hold while published.
    struct Service {
        QString instance, type;
        int port = 0;
        TxtRecord txt;
    } service_;
    bool published_ = false;
    bool groupPending_ = false, browserPending_ = false;
    // Resolutions under way, by instance, so that a flood of items asks no more than once
    // each; bounded.
    std::set<QString> resolving_;
};

}  // namespace qb::platform::qt
