#include "sim/platform/simview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/platform/simclock.h"

namespace qb::sim {
namespace {

using platform::BoxOrigin;

TEST(SimViewTest, RecordsBoxesAndFocus) {
    SimView view;
    EXPECT_EQ(view.lastFocus(), "");
    view.messageBox("You must first select who you want to drop.");
    view.messageBox("from a peer", BoxOrigin::Network);
    view.setFocus("txtSend");
    view.setFocus("txtConnection");
    ASSERT_EQ(view.boxes().size(), 2u);
    EXPECT_EQ(view.boxes()[0].text, "You must first select who you want to drop.");
    // The first box named no origin, so it counts as the user's own.
    EXPECT_EQ(view.boxes()[0].origin, BoxOrigin::User);
    EXPECT_EQ(view.boxes()[1].origin, BoxOrigin::Network);
    EXPECT_EQ(view.lastFocus(), "txtConnection");
    EXPECT_EQ(view.focusHistory().size(), 2u);
}

TEST(SimViewTest, AnswersTheOldestQuestionFirst) {
    SimView view;
    std::vector<std::string> answers;
    view.question("Disconnect from Ann?",
                  [&](bool yes) { answers.push_back(yes ? "Ann yes" : "Ann no"); });
    view.question("Disconnect from Bob?", [&](bool yes) {
        answers.push_back(yes ? "Bob yes" : "Bob no");
        // Asked from inside an answer. It joins the queue behind the others instead of being
        // answered on the spot.
        view.question("Disconnect from Cy?", [&](bool) { answers.push_back("Cy"); });
    });
    EXPECT_TRUE(answers.empty());  // nothing is answered while the asker runs
    EXPECT_EQ(view.oldestQuestion(), "Disconnect from Ann?");
    view.answer(false);
    view.answer(true);
    EXPECT_EQ(view.pendingQuestions(), 1u);
    view.answer(true);
    EXPECT_EQ(answers, (std::vector<std::string>{"Ann no", "Bob yes", "Cy"}));
    EXPECT_EQ(view.questions().size(), 3u);
    // With no question waiting, an answer is an error and not silently dropped.
    EXPECT_THROW(view.answer(true), std::logic_error);
}

TEST(SimViewTest, AutomaticAnswersComeFromTheEventLoop) {
    SimClock clock;
    SimScheduler scheduler(clock);
    SimView view(&scheduler);
    std::vector<bool> answers;
    view.question("waiting", [&](bool yes) { answers.push_back(yes); });
    // Also covers the question that is already waiting, not just later ones. The answers still
    // come as events, so none arrives before the scheduler runs.
    view.setAutoAnswer(true);
    view.question("asked later", [&](bool yes) { answers.push_back(yes); });
    EXPECT_TRUE(answers.empty());
    scheduler.runUntilIdle(1'000);
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    // An empty value switches back to answering by hand.
    view.setAutoAnswer(std::nullopt);
    view.question("by hand", [&](bool yes) { answers.push_back(yes); });
    scheduler.runUntilIdle(1'000);
    EXPECT_EQ(view.pendingQuestions(), 1u);
    // Without a scheduler there is no loop to deliver the answers, so the setting is refused.
    EXPECT_THROW(SimView().setAutoAnswer(false), std::logic_error);
}

}  // namespace
}  // namespace qb::sim
