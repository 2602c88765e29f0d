/*
 * Runs a private dbus-daemon in a temporary folder and plays the desktop's notification server on
 * it. The bus constructor writes the configuration, starts the daemon and reads back the address
 * that connect() then uses. A FakeNotifications takes one such connection; calls from the bus land
 * in its slots, which record them, and its signals go back over the same connection. It should be
 * destroyed before the bus, because its destructor still uses that connection.
 */
#include "privatebus.h"

#include <QDBusMessage>
#include <fstream>
#include <random>

namespace qb::qttest {

namespace fs = std::filesystem;

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

// Counted per process, not per bus: Qt keeps connections in one table by name, and a repeated name
// would return the earlier connection, perhaps to another bus.
int connections = 0;

}  // namespace

PrivateBus::PrivateBus() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("qb-bus-" + std::to_string(rd()));
    fs::create_directories(dir_);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the daemon reads it.
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir="
        << dir_.string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    // The address goes to standard output, where it is read below. Without --nofork the daemon
    // could leave this process, and terminate() would miss it.
    daemon_.start(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + QString::fromStdString((dir_ / "bus.conf").string()),
         QStringLiteral("--print-address=1"), QStringLiteral("--nofork")});
    if (!daemon_.waitForStarted(5000)) return;
    // Ends once a whole line is there, or when a wait brings no output within five seconds or the
    // daemon exits. With no output address_ stays empty and running() is false.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000)) daemon_.kill();
        daemon_.waitForFinished(3000);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

QDBusConnection PrivateBus::connect() {
    const QString name = QStringLiteral("qb-test-bus-%1").arg(++connections);
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
}

FakeNotifications::FakeNotifications(QDBusConnection bus, bool markup)
    : bus_(std::move(bus)), markup_(markup) {
    // The object is registered before the name, so a client that sees the name owned finds the
    // object already answering. The destructor undoes this in reverse.
    registered_ = bus_.isConnected() &&
                  bus_.registerObject(path, this, QDBusConnection::ExportAllSlots) &&
                  bus_.registerService(service);
}

FakeNotifications::~FakeNotifications() {
    if (!registered_) return;
    bus_.unregisterService(service);
    bus_.unregisterObject(path);
}

uint FakeNotifications::Notify(const QString& app, uint replaces, const QString& icon,
                               const QString& summary, const QString& body,
                               const QStringList& actions, const QVariantMap& hints, int) {
    // Ids start at 1, as 0 means that nothing is replaced. After two new notes (1 and 2),
    // replacing 1 returns 1 and the next new note gets 3. A replacement is still appended as an
    // entry of its own.
    const uint id = replaces != 0 ? replaces : ++lastId_;
    notes.push_back({id, replaces, app, icon, summary, body, actions, hints});
    return id;
}

QStringList FakeNotifications::GetCapabilities() {
    QStringList caps{QStringLiteral("body"), QStringLiteral("actions")};
    if (markup_) caps << QStringLiteral("body-markup");
    return caps;
}

void FakeNotifications::CloseNotification(uint id) {
    closed.push_back(id);
    QDBusMessage signal =
        QDBusMessage::createSignal(path, service, QStringLiteral("NotificationClosed"));
    // The uint cast matters: a plain 3 would be sent as a signed integer and change the signal's
    // signature.
    signal << id << uint(3);  // closed by a call
    bus_.send(signal);
}

QString FakeNotifications::GetServerInformation(QString& vendor, QString& version,
                                                QString& protocolVersion) {
    vendor = QStringLiteral("Quinbarrow tests");
    version = QStringLiteral("1");
    protocolVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

// The action goes out before the close, so a client that forgets a note when it closes still knows
// the id. The id is not looked up in notes.
void FakeNotifications::click(uint id) {
    QDBusMessage signal =
        QDBusMessage::createSignal(path, service, QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    bus_.send(signal);
    QDBusMessage gone =
        QDBusMessage::createSignal(path, service, QStringLiteral("NotificationClosed"));
    gone << id << uint(2);  // dismissed by the user
    bus_.send(gone);
}

}  // namespace qb::qttest
