// The limits of a link, without the program: a plain TCP stream of N bytes, and the plain
// wire's lock-step exchange (an 11-byte "moreFile,5," head and 4064 bytes, answered by
// "sendFile,2" before the next chunk goes). Blocking POSIX sockets: a measuring tool, not the
// program.
//
//   qb_linkprobe serve IP PORT          answers both, one connection after another, until killed
//   qb_linkprobe stream IP PORT BYTES   prints "stream bytes=N ms=T"
//   qb_linkprobe lockstep IP PORT BYTES prints "lockstep bytes=N ms=T"
//   qb_linkprobe disk FOLDER COUNT BYTES
//                                       the disk's own rate for what a download does: COUNT
//                                       files of BYTES, each written in 1 MiB writes, flushed
//                                       (fdatasync) and renamed into its name, one after
//                                       another; prints "disk bytes=N ms=T" and removes them

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t chunkBytes = 4064;
constexpr char head[] = "moreFile,5,";
constexpr std::size_t headBytes = sizeof head - 1;
constexpr char answer[] = "sendFile,2";
constexpr std::size_t answerBytes = sizeof answer - 1;
// What one read or write of the stream moves at most.
constexpr std::size_t streamBlockBytes = 1 << 20;

[[noreturn]] void die(const char* what) {
    std::perror(what);
    std::exit(1);
}

sockaddr_in address(const char* ip, const char* port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
    if (inet_pton(AF_INET, ip, &a.sin_addr) != 1) die("address");
    return a;
}

bool readAll(int fd, char* at, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::read(fd, at, n);
        if (got <= 0) return false;
        at += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const char* at, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, at, n);
        if (put <= 0) return false;
        at += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// The first byte says which: 's' a stream to drain, 'l' lock-step chunks to answer.
void serveOne(int fd) {
    char mode = 0;
    if (!readAll(fd, &mode, 1)) return;
    std::vector<char> buf(std::max(streamBlockBytes, headBytes + chunkBytes));
    if (mode == 's') {
        while (::read(fd, buf.data(), streamBlockBytes) > 0) {
        }
        return;
    }
    while (readAll(fd, buf.data(), headBytes + chunkBytes))
        if (!writeAll(fd, answer, answerBytes)) return;
}

int serve(const char* ip, const char* port) {
    const int l = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = address(ip, port);
    if (::bind(l, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) die("bind");
    if (::listen(l, 4) != 0) die("listen");
    for (;;) {
        const int fd = ::accept(l, nullptr, nullptr);
        if (fd < 0) continue;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        serveOne(fd);
        // The sender learns that all arrived when the close does.
        ::shutdown(fd, SHUT_WR);
        char c;
        while (::read(fd, &c, 1) > 0) {
        }
        ::close(fd);
    }
}

int run(const char* mode, const char* ip, const char* port, std::size_t bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const sockaddr_in a = address(ip, port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) die("connect");
    const bool stream = std::strcmp(mode, "stream") == 0;
    const auto t0 = std::chrono::steady_clock::now();
    const char m = stream ? 's' : 'l';
    if (!writeAll(fd, &m, 1)) die("write");
    if (stream) {
        std::vector<char> block(streamBlockBytes, 'x');
        for (std::size_t left = bytes; left > 0;) {
            const std::size_t n = std::min(left, block.size());
            if (!writeAll(fd, block.data(), n)) die("write");
            left -= n;
        }
        // Timed until the peer has read all: its close follows its last read.
        ::shutdown(fd, SHUT_WR);
        char c;
        while (::read(fd, &c, 1) > 0) {
        }
    } else {
        std::vector<char> msg(headBytes + chunkBytes, 'x');
        std::memcpy(msg.data(), head, headBytes);
        char got[answerBytes];
        for (std::size_t left = bytes; left > 0; left -= std::min(left, chunkBytes)) {
            if (!writeAll(fd, msg.data(), msg.size()) || !readAll(fd, got, answerBytes))
                die("exchange");
        }
    }
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0);
    std::printf("%s bytes=%zu ms=%.1f\n", mode, bytes, ms.count());
    ::close(fd);
    return 0;
}

int disk(const std::string& folder, int count, std::size_t bytes) {
    std::vector<char> block(streamBlockBytes, 'x');
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const std::string part = folder + "/.probe-" + std::to_string(i) + ".part";
        const std::string name = folder + "/probe-" + std::to_string(i);
        const int fd = ::open(part.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) die("open");
        for (std::size_t left = bytes; left > 0;) {
            const std::size_t n = std::min(left, block.size());
            if (!writeAll(fd, block.data(), n)) die("write");
            left -= n;
        }
        if (::fdatasync(fd) != 0) die("fdatasync");
        ::close(fd);
        if (::rename(part.c_str(), name.c_str()) != 0) die("rename");
    }
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0);
    std::printf("disk bytes=%zu ms=%.1f\n", bytes * static_cast<std::size_t>(count), ms.count());
    for (int i = 0; i < count; ++i) ::unlink((folder + "/probe-" + std::to_string(i)).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "serve") == 0) return serve(argv[2], argv[3]);
    if (argc == 5 && (std::strcmp(argv[1], "stream") == 0 || std::strcmp(argv[1], "lockstep") == 0))
        return run(argv[1], argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
    if (argc == 5 && std::strcmp(argv[1], "disk") == 0)
        return disk(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10));
    std::fprintf(stderr,
                 "usage: qb_linkprobe serve IP PORT | stream|lockstep IP PORT BYTES | "
                 "disk FOLDER COUNT BYTES\n");
    return 2;
}
