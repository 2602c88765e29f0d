/*
 * Publishes and finds services through D-Bus calls to the Avahi daemon, where each reply leads to
 * the next step. Publishing goes from EntryGroupNew, or Reset of a group already held, through
 * AddService to Commit. Browsing goes from ServiceBrowserNew through ItemNew signals and
 * ResolveService to onFound, while ItemRemove leads to onGone. service_, published_ and type_ keep
 * what was asked for; the object paths and pending flags keep how far the daemon has got with it.
 * Requests can be withdrawn while a call is under way, so replies look at that state again before
 * acting.
 */
#include "platform/qt/avahidirectory.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace qb::platform::qt {

namespace {

const QString avahi = QStringLiteral("org.freedesktop.Avahi");
const QString serverInterface = QStringLiteral("org.freedesktop.Avahi.Server");
const QString groupInterface = QStringLiteral("org.freedesktop.Avahi.EntryGroup");
const QString browserInterface = QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");
constexpr int anyInterface = -1;  // AVAHI_IF_UNSPEC
constexpr int ipv4 = 0;           // AVAHI_PROTO_INET
// Bounds the ResolveService calls awaiting a reply; an item that arrives while 64 are open is
// dropped, not queued.
constexpr std::size_t resolvingMax = 64;

QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

AvahiDirectory::AvahiDirectory(QDBusConnection bus) : bus_(std::move(bus)) {
    // D-Bus can carry the TXT record, an array of byte arrays, only once this type is registered;
    // addService sends it and itemNew unpacks it.
    qDBusRegisterMetaType<QList<QByteArray>>();
    if (!bus_.isConnected()) return;
    auto* watcher =
        new QDBusServiceWatcher(avahi, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &AvahiDirectory::daemonArrived);
}

void AvahiDirectory::daemonArrived() {
    // The objects of the daemon that went went with it.
    groupPath_.clear();
    // With an old path left, publish would send Reset to a group the new daemon does not know, and
    // browse would return without asking for a browser.
    browserPath_.clear();
    groupPending_ = browserPending_ = false;
    resolving_.clear();
    if (published_)
        publish(service_.instance.toStdString(), service_.type.toStdString(), service_.port,
                service_.txt);
    if (!type_.isEmpty()) browse(type_.toStdString());
}

AvahiDirectory::~AvahiDirectory() {
    // The bus connection can be shared and outlive this object, so the daemon's objects are freed
    // here and not left to the end of the connection.
    stopBrowsing();
    unpublish();
}

QDBusMessage AvahiDirectory::serverCall(const QString& method, const QList<QVariant>& args) const {
    auto m = QDBusMessage::createMethodCall(avahi, QStringLiteral("/"), serverInterface, method);
    m.setArguments(args);
    return m;
}

void AvahiDirectory::call(const QDBusMessage& m, std::function<void(const QDBusMessage&)> done,
                          bool quiet) {
    // Without a bus nothing is sent and done does not run; onUnavailable is then called before
    // this method returns, not later from the event loop.
    if (!bus_.isConnected()) {
        unavailable(QDBusMessage::createError(QStringLiteral("qb.NoBus"), QString()));
        return;
    }
    // The watcher is a child of this object, and the connection below has this object as its
    // context, so no reply runs its handler after destruction.
    auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(m), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, w, quiet, done = std::move(done)] {
        // The watcher is still emitting its signal here, so its deletion has to wait for the event
        // loop.
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (quiet || reply.type() != QDBusMessage::ErrorMessage)
            done(reply);
        else
            unavailable(reply);
    });
}

void AvahiDirectory::unavailable(const QDBusMessage& error) {
    // A failed call may have been the one that a flag waits for; left set, the flag would make
    // later calls of publish or browse return without asking again.
    groupPending_ = browserPending_ = false;
    if (!onUnavailable) return;
    if (error.errorName() == QStringLiteral("qb.NoBus"))
        onUnavailable("no system bus");
    else if (error.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
             error.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
        onUnavailable("no avahi-daemon");
    else
        onUnavailable("avahi-daemon: " + error.errorMessage().toStdString());
}

void AvahiDirectory::publish(const std::string& instance, const std::string& type, int port,
                             const TxtRecord& txt) {
    // txt may refer to service_.txt itself, when daemonArrived publishes again. The new value is
    // built whole, with its own copy of txt, before it replaces the old one.
    service_ = {qs(instance), qs(type), port, txt};
    published_ = true;
    if (!groupPath_.isEmpty()) {
        // In place of the last: the group is emptied and filled anew.
        auto reset = QDBusMessage::createMethodCall(avahi, groupPath_, groupInterface,
                                                    QStringLiteral("Reset"));
        call(reset, [this](const QDBusMessage&) { addService(); });
        return;
    }
    // The group already asked for will serve: its reply calls addService, which reads service_ as
    // it stands then, so the latest publish wins.
    if (groupPending_) return;
    groupPending_ = true;
    call(serverCall(QStringLiteral("EntryGroupNew"), {}), [this](const QDBusMessage& r) {
        groupPending_ = false;
        groupPath_ = r.arguments().value(0).value<QDBusObjectPath>().path();
        // unpublish had no path to free while the call was under way, so the group is freed here,
        // as soon as its path is known.
        if (!published_) {
            freeObject(groupPath_, "org.freedesktop.Avahi.EntryGroup");
            return;
        }
        addService();
    });
}

void AvahiDirectory::addService() {
    // Checked again because unpublish may have run between a Reset and its reply.
    if (groupPath_.isEmpty() || !published_) return;
    QList<QByteArray> txt;
    // Each pair becomes one "key=value" string: the key "a" with the value "b" is sent as "a=b".
    for (const auto& [k, v] : service_.txt) txt.push_back(QByteArray::fromStdString(k + "=" + v));
    auto add = QDBusMessage::createMethodCall(avahi, groupPath_, groupInterface,
                                              QStringLiteral("AddService"));
    // The C++ type of each argument decides its D-Bus type, which must match the method's
    // signature: int for interface and protocol, unsigned for the flags, ushort for the port.
    add.setArguments({anyInterface, ipv4, 0u, service_.instance, service_.type, QString(),
                      QString(), QVariant::fromValue<ushort>(static_cast<ushort>(service_.port)),
                      QVariant::fromValue(txt)});
    // The service is announced only on Commit, which waits until AddService has succeeded.
    call(add, [this](const QDBusMessage&) {
        call(QDBusMessage::createMethodCall(avahi, groupPath_, groupInterface,
                                            QStringLiteral("Commit")),
             [](const QDBusMessage&) {});
    });
}

// Takes the path by reference and clears it, so a second call does nothing and a later publish or
// browse starts afresh. The reply is not waited for.
void AvahiDirectory::freeObject(QString& path, const char* interface) {
    if (path.isEmpty()) return;
    if (bus_.isConnected())
        bus_.asyncCall(QDBusMessage::createMethodCall(avahi, path, QString::fromLatin1(interface),
                                                      QStringLiteral("Free")));
    path.clear();
}

void AvahiDirectory::unpublish() {
    published_ = false;
    freeObject(groupPath_, "org.freedesktop.Avahi.EntryGroup");
}

void AvahiDirectory::browse(const std::string& type) {
    // Kept even if the daemon cannot be reached, so that daemonArrived can start the browsing when
    // it comes.
    type_ = qs(type);
    if (!browserPath_.isEmpty() || browserPending_) return;
    if (!bus_.isConnected()) {
        unavailable(QDBusMessage::createError(QStringLiteral("qb.NoBus"), QString()));
        return;
    }
    // Items can come before the call that makes the browser returns its path: the signals
    // are taken from any browser path and sorted by type. Connected once, however often the
    // daemon comes back.
    bus_.disconnect(avahi, QString(), browserInterface, QStringLiteral("ItemNew"), this,
                    SLOT(itemNew(QDBusMessage)));
    bus_.disconnect(avahi, QString(), browserInterface, QStringLiteral("ItemRemove"), this,
                    SLOT(itemRemove(QDBusMessage)));
    bus_.connect(avahi, QString(), browserInterface, QStringLiteral("ItemNew"), this,
                 SLOT(itemNew(QDBusMessage)));
    bus_.connect(avahi, QString(), browserInterface, QStringLiteral("ItemRemove"), this,
                 SLOT(itemRemove(QDBusMessage)));
    browserPending_ = true;
    call(
        serverCall(QStringLiteral("ServiceBrowserNew"), {anyInterface, ipv4, type_, QString(), 0u}),
        [this](const QDBusMessage& r) {
            browserPending_ = false;
            browserPath_ = r.arguments().value(0).value<QDBusObjectPath>().path();
            // An empty type_ means stopBrowsing ran before the path was known; running it again
            // now frees the browser.
            if (type_.isEmpty()) stopBrowsing();
        });
}

void AvahiDirectory::stopBrowsing() {
    type_.clear();
    resolving_.clear();
    bus_.disconnect(avahi, QString(), browserInterface, QStringLiteral("ItemNew"), this,
                    SLOT(itemNew(QDBusMessage)));
    bus_.disconnect(avahi, QString(), browserInterface, QStringLiteral("ItemRemove"), this,
                    SLOT(itemRemove(QDBusMessage)));
    freeObject(browserPath_, "org.freedesktop.Avahi.ServiceBrowser");
}

// ItemNew(i interface, i protocol, s name, s type, s domain, u flags)
void AvahiDirectory::itemNew(const QDBusMessage& m) {
    const auto a = m.arguments();
    if (a.size() < 6 || type_.isEmpty() || a[3].toString() != type_) return;
    const QString name = a[2].toString();
    // An instance may be announced once per network interface; while one resolution of its name is
    // open, further items for it are ignored. The size is tested first, so a full set takes no new
    // name.
    if (resolving_.size() >= resolvingMax || !resolving_.insert(name).second) return;
    call(
        serverCall(QStringLiteral("ResolveService"), {a[0], a[1], name, a[3], a[4], ipv4, 0u}),
        [this, name](const QDBusMessage& r) {
            // Erased on failure as well, so that a later item for the same name can be resolved
            // anew.
            resolving_.erase(name);
            if (r.type() == QDBusMessage::ErrorMessage) return;
            // (i interface, i protocol, s name, s type, s domain, s host, i aprotocol,
            //  s address, q port, aay txt, u flags)
            const auto v = r.arguments();
            // Browsing may have stopped while the call was under way; its late result is then not
            // passed on.
            if (v.size() < 10 || !onFound || type_.isEmpty()) return;
            ServiceFound s{name.toStdString(),
                           v[7].toString().toStdString(),
                           static_cast<int>(v[8].value<ushort>()),
                           {}};
            for (const QByteArray& kv : qdbus_cast<QList<QByteArray>>(v[9])) {
                const auto eq = kv.indexOf('=');
                // The split is at the first '=', so "a=b=c" gives the key "a" and the value "b=c".
                // Entries with no '=' (-1) or with an empty key (0) are skipped.
                if (eq > 0)
                    s.txt.emplace_back(kv.left(eq).toStdString(), kv.mid(eq + 1).toStdString());
            }
            onFound(s);
        },
        true);
}

void AvahiDirectory::itemRemove(const QDBusMessage& m) {
    const auto a = m.arguments();
    // The signal is taken from any browser path, so the type is compared here too, and the
    // argument count is checked before a[3] is read.
    if (a.size() < 6 || type_.isEmpty() || a[3].toString() != type_ || !onGone) return;
    onGone(a[2].toString().toStdString());
}

}  // namespace qb::platform::qt
