#pragma once
// Everything the node needs from the outside world, handed to it at construction.

#include "platform/files.h"
#include "platform/recorder.h"
#include "platform/socket.h"
#include "platform/timer.h"
#include "platform/view.h"

namespace qb::platform {

struct Services {
    Network& network;
    TimerFactory& timers;
    Clock& clock;
    View& view;
    FileSystem& files;
    Recorder& recorder;
};

}  // namespace qb::platform
