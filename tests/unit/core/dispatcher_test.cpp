// The dispatcher's table is checked when the node is built: a wrong one never starts.

#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// A verb handled where its fields lie gets the same fields as a text handler would, whether
// the message came as a text or as bytes where they were read; a text handler gets its text
// from bytes too. Either way a verb has one handler.
TEST_F(DispatcherFixture, FieldsReachBothKindsOfHandlerTheSameFromEitherForm) {
    std::vector<std::string> chunks, lines;
    dispatcher.handleBytes("moreFile", [&](int, std::string_view r) { chunks.emplace_back(r); });
    dispatcher.handle("print", [&](int, std::string r) { lines.push_back(std::move(r)); });
    EXPECT_THROW(dispatcher.handle("moreFile", [](int, std::string) {}), std::logic_error);
    EXPECT_THROW(dispatcher.handleBytes("print", [](int, std::string_view) {}), std::logic_error);
    const std::string chunk = "moreFile,2," + std::string("\0,\xff", 3);
    for (const std::string& m : {chunk, std::string("moreFile,"), std::string("print,a,b"),
                                 std::string("makeFile,2,x"), std::string("nocomma")}) {
        dispatcher.dispatch(1, m);
        dispatcher.dispatch(1, std::string_view(m));
    }
    const std::string fields = chunk.substr(9);
    EXPECT_EQ(chunks, (std::vector<std::string>{fields, fields, "", ""}));
    EXPECT_EQ(lines, (std::vector<std::string>{"a,b", "a,b"}));
}

}  // namespace
}  // namespace qb::core
