// A program between two nodes, on a host of its own: it listens on an address and port and
// takes each connection on to a target. Without --key-dir it relays every byte; with it, it
// stands in the middle of the lane's TLS with a key of its own (made in that folder), to each
// side. Tells "ready" once it listens and "encrypted" when both of its sessions are up.
//
//   qb_middle --listen IP --port N --target IP --target-port N [--key-dir DIR]

#include <QCoreApplication>
#include <cstdio>
#include <optional>
#include <string>

#include "lanemiddle.h"
#include "platform/openssl/opensslkeystore.h"

namespace {

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: qb_middle --listen IP --port N --target IP --target-port N "
                 "[--key-dir DIR]\n");
    std::exit(2);
}

void tell(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string listen, target, keyDir;
    int port = 0, targetPort = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) usage();
        const std::string value = argv[++i];
        if (arg == "--listen")
            listen = value;
        else if (arg == "--port")
            port = std::stoi(value);
        else if (arg == "--target")
            target = value;
        else if (arg == "--target-port")
            targetPort = std::stoi(value);
        else if (arg == "--key-dir")
            keyDir = value;
        else
            usage();
    }
    if (listen.empty() || target.empty() || port == 0 || targetPort == 0) usage();
    std::optional<qb::platform::TlsCredentials> own;
    if (!keyDir.empty()) {
        qb::platform::openssl::OpenSslKeyStore keys;
        const auto made = keys.loadOrMake(keyDir + "/");
        if (!made.key) {
            std::fprintf(stderr, "qb_middle: no key in %s: %s\n", keyDir.c_str(),
                         made.problem.c_str());
            return 1;
        }
        own = qb::platform::TlsCredentials{made.key->certificatePem, made.key->privateKeyPem};
    }
    qb::e2e::LaneMiddle middle(listen, port, target, targetPort);
    if (!middle.listening()) {
        std::fprintf(stderr, "qb_middle: cannot listen on %s:%d\n", listen.c_str(), port);
        return 1;
    }
    if (own) middle.impersonate(&*own);
    middle.onEncrypted = [] { tell("encrypted"); };
    tell("ready");
    return app.exec();
}
