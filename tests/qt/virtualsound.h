#pragma once
// Whether the virtual sound card of scripts/virtual-audio.sh is this process's default input
// and output. The tests that record and play real sound run only on it, never on a real
// microphone or loudspeaker.

#include <QAudioDevice>
#include <QMediaDevices>
#include <string>

#include "eventloop.h"

namespace qb::qttest {

// Empty when the virtual device is there; otherwise why a test cannot use it.
inline std::string virtualSoundMissing() {
    // Qt may list the devices a moment after its first look.
    spinUntil([] { return !QMediaDevices::audioInputs().isEmpty(); }, 2000);
    const QByteArray input = QMediaDevices::defaultAudioInput().id();
    const QByteArray output = QMediaDevices::defaultAudioOutput().id();
    if (input == "vmic" && output == "vsink") return {};
    return "no virtual sound device (default input '" + input.toStdString() + "', output '" +
           output.toStdString() + "'): scripts/test.sh starts one with scripts/virtual-audio.sh";
}

}  // namespace qb::qttest
