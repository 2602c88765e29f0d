#pragma once
// One whole node on the Qt platform, its listener on a loopback address of its own, with its
// app, share and download folders under root.

#include <QHostAddress>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/node.h"
#include "platform/qt/qtclock.h"
#include "platform/qt/qtfilesystem.h"
#include "platform/qt/qtnetwork.h"
#include "platform/qt/qttimers.h"
#include "sim/platform/simrecorder.h"

namespace qb::bench {

class BenchNode {
public:
    // laneOffer false: a node that speaks only the plain wire.
    BenchNode(const std::string& ip, const std::string& name, const std::filesystem::path& root,
              int port, bool laneOffer = true);

    // Message boxes are counted, never shown.
    class Boxes : public platform::View {
    public:
        void messageBox(const std::string& text, platform::BoxOrigin) override {
            shown.push_back(text);
        }
        void question(const std::string&, std::function<void(bool)>) override {}
        void saveQuestion(const std::string&, std::function<void(platform::SaveAnswer)>) override {}
        void setFocus(const std::string&) override {}
        void offerFocus(const std::string&) override {}
        std::vector<std::string> shown;
    };

    const std::string ip;
    const std::filesystem::path dir;
    platform::qt::QtNetwork network;
    platform::qt::QtTimers timers;
    platform::qt::QtClock clock;
    platform::qt::QtFileSystem files;
    sim::SimRecorder recorder;  // no sound: the benchmarks measure the wire
    Boxes view;
    std::unique_ptr<core::Node> node;
};

}  // namespace qb::bench
