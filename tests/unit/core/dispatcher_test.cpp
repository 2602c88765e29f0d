// The dispatcher's table is checked when the node is built: a wrong one never starts.

#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "sim/platform/simclock.h"
#include "sim/platform/simscheduler.h"
#include "sim/platform/simtimers.h"
#include "sim/platform/simview.h"

namespace qb::core {
namespace {

struct NothingOpen : Expectations {
    bool isOpenForSending(int) const override { return false; }
    bool isOpenForReceiving(int) const override { return false; }
};

struct DispatcherFixture : ::testing::Test {
    sim::SimClock clock;
    sim::SimScheduler scheduler{clock};
    sim::SimTimers timers{scheduler};
    sim::SimView view;
    NodeState st;
    NothingOpen files;
    Transport transport{st, timers, clock, files};
    Dispatcher dispatcher{transport, view};
};

// Every verb of both tables handled, except the one left out.
void handleAllBut(Dispatcher& d, const std::string& leftOut) {
    for (const auto* table : {&Dispatcher::verbs(), &Dispatcher::laneVerbs()})
        for (const auto& verb : *table)
            if (verb != leftOut) d.handle(verb, [](int, std::string) {});
}

TEST_F(DispatcherFixture, AFullTableIsComplete) {
    handleAllBut(dispatcher, "");
    EXPECT_NO_THROW(dispatcher.checkComplete());
}

TEST_F(DispatcherFixture, AVerbNobodyHandlesFailsTheCheck) {
    for (const std::string verb : {"resumeFrom", "resumeFile", "print", "fileFound"}) {
        SCOPED_TRACE(verb);
        Dispatcher fresh{transport, view};
        handleAllBut(fresh, verb);
        EXPECT_THROW(fresh.checkComplete(), std::logic_error);
    }
}

TEST_F(DispatcherFixture, AVerbHandledTwiceIsRefused) {
    dispatcher.handle("makeFile", [](int, std::string) {});
    EXPECT_THROW(dispatcher.handle("makeFile", [](int, std::string) {}), std::logic_error);
    dispatcher.handle("resumeFile", [](int, std::string) {});
    EXPECT_THROW(dispatcher.handle("resumeFile", [](int, std::string) {}), std::logic_error);
}

TEST_F(DispatcherFixture, AVerbOutsideTheTablesIsRefused) {
    EXPECT_THROW(dispatcher.handle("makefile", [](int, std::string) {}), std::logic_error);
    EXPECT_THROW(dispatcher.handle("", [](int, std::string) {}), std::logic_error);
}

}  // namespace
}  // namespace qb::core
