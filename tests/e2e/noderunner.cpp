// One real node on the Qt platform, without windows, driven by commands on standard input and
// telling its events on standard output, one line each. For runs with many hosts, each in a
// network namespace of its own.
//
//   qb_noderunner --name NAME --dir FOLDER [--bind IP] [--port N] [--probe-ms N] [--no-lines]
//                 [--no-lane] [--key] [--stamp] [--discovery] [--dns-sd] [--nearby-period-ms N]
//
// --key gives the node a key of its own in its app folder, as the program has, so that its lane
// with other nodes with keys runs inside TLS.
//
// --discovery finds nodes nearby by their announcements, --dns-sd by DNS-SD through the Avahi
// daemon of the system bus (DBUS_SYSTEM_BUS_ADDRESS); each change of the list is told as
// "nearby count=N nodes=NAME@ADDRESS:PORT[+],..." (+: connected). --nearby-period-ms makes
// the announcements' period (30 s) shorter, for runs that watch nodes come and go.
//
// --stamp ends every event line with " t_us=N", the monotonic clock in microseconds.
//
// Commands: connect IP | say TEXT | list IP | download IP NAME | search TEXT | drop IP |
//           refresh | fetch IP WINDOW NAME... | status [TAG] | probe-reset | quit.  The end of
//           the input quits as well.
// Events:   ready ... | line TEXT | box user|network TEXT | question TEXT | found ... |
//           listing ... | downloaded name=.. size=.. | fetched count=.. ms=.. |
//           status tag=.. key=value... | error ...

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "latencyprobe.h"
#include "platform/qt/descriptorreserve.h"
#include "runnerhost.h"
#include "stdinlines.h"

namespace {

bool stamped = false;  // --stamp

void emitLine(const std::string& line) {
    // The monotonic clock is the same in every network namespace of the machine, so two
    // runners' stamps compare.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    const std::string out = line + (stamped ? " t_us=" + std::to_string(us) : "") + "\n";
    // Unbuffered: the driving script reads these while the node runs, or after a kill -9.
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(1, out.data() + done, out.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void usage() {
    std::fprintf(
        stderr,
        "usage: qb_noderunner --name NAME --dir FOLDER [--bind IP] [--port N] "
        "[--probe-ms N] [--no-lines] [--no-lane] [--key] [--stamp] [--discovery] [--dns-sd] "
        "[--nearby-period-ms N]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qb::platform::qt::raiseDescriptorLimit();
    qb::e2e::RunnerHost::Options options;
    int probeMs = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (arg == "--name")
            options.name = value();
        else if (arg == "--dir")
            options.folder = value();
        else if (arg == "--bind")
            options.bindAddress = QHostAddress(QString::fromStdString(value()));
        else if (arg == "--port")
            options.port = std::stoi(value());
        else if (arg == "--probe-ms")
            probeMs = std::stoi(value());
        else if (arg == "--no-lines")
            options.transcriptLines = false;
        else if (arg == "--no-lane")
            options.laneOffer = false;
        else if (arg == "--key")
            options.key = true;
        else if (arg == "--discovery")
            options.announcements = true;
        else if (arg == "--dns-sd")
            options.dnsSd = true;
        else if (arg == "--nearby-period-ms")
            options.nearbyPeriodMs = std::stoi(value());
        else if (arg == "--stamp")
            stamped = true;
        else
            usage();
    }
    if (options.name.empty() || options.folder.empty()) usage();

    qb::e2e::LatencyProbe probe(probeMs);
    auto host = std::make_unique<qb::e2e::RunnerHost>(options, emitLine);
    bool quitting = false;
    auto quit = [&] {
        if (quitting) return;
        quitting = true;
        host->exit();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    };
    qb::e2e::StdinLines input(
        [&](const std::string& line) {
            if (line.empty() || quitting) return;
            const auto blank = line.find(' ');
            const std::string verb = line.substr(0, blank);
            const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
            if (verb == "status") {
                emitLine("status tag=" + (rest.empty() ? std::string("-") : rest) + " " +
                         host->status() + " rss_kb=" + std::to_string(qb::e2e::residentKb()) + " " +
                         probe.summary());
            } else if (verb == "probe-reset") {
                probe.reset();
            } else if (verb == "quit") {
                quit();
            } else {
                host->command(line);
            }
        },
        quit);

    const int result = app.exec();
    host.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    emitLine("bye");
    return result;
}
