#pragma once
// Command lines from standard input, read from the event loop as they come (a pipe, a fifo or a
// terminal); the end of the input is reported once.

#include <QSocketNotifier>
#include <functional>
#include <string>

namespace qb::e2e {

class StdinLines {
public:
    StdinLines(std::function<void(const std::string& line)> onLine, std::function<void()> onEnd);

private:
    void readable();

    std::function<void(const std::string&)> onLine_;
    std::function<void()> onEnd_;
    QSocketNotifier notifier_;
    std::string buffer_;
};

}  // namespace qb::e2e
